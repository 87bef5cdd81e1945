#!/usr/bin/perl
# Reads index files with Perl XBase (Debian libdbd-xbase-perl), independently of the engine.
#   xbase_index_dump.pl file.cdx                 the tag names, one a line
#   xbase_index_dump.pl file.cdx TAG [C|N|D]     "# key=... for=... keylen=... options=... descending=..."
#                                                then "recno<TAB>key" in index order
#   xbase_index_dump.pl file.ntx - [C|N|D]       the same for an NTX file
#   xbase_index_dump.pl --all file.cdx...        for every file "## file", then every tag
#                                                as above (keys read as text), headed by
#                                                "# tag=NAME key=..."
use strict;
use warnings;
use XBase::Index;

sub dump_keys {
    my ($index) = @_;
    $index->prepare_select;
    while (my ($key, $recno) = $index->fetch) {
        print "$recno\t$key\n";
    }
    die $index->errstr if $index->errstr;
}

if (@ARGV && $ARGV[0] eq '--all') {
    shift @ARGV;
    foreach my $file (@ARGV) {
        print "## $file\n";
        my $list = XBase::Index->new($file, type => 'C') or die XBase::Index->errstr;
        foreach my $name ($list->tags) {
            my $index = XBase::Index->new($file, tag => $name, type => 'C') or die XBase::Index->errstr;
            printf "# tag=%s key=%s for=%s keylen=%d options=0x%02x descending=%d\n",
                $name, $index->{key_string} // '', $index->{for_string} // '', $index->{key_length} // 0,
                $index->{index_options} // 0, $index->{sort_order} // 0;
            dump_keys($index);
        }
    }
    exit 0;
}

my ($file, $tag, $type) = @ARGV;
die "usage: $0 file [TAG|- [C|N|D]]\n" unless defined $file;
$type = 'C' unless defined $type;

if (!defined $tag) {
    my $index = XBase::Index->new($file, type => 'C') or die XBase::Index->errstr;
    print "$_\n" foreach $index->tags;
    exit 0;
}

my %options = (type => $type);
$options{tag} = $tag unless $tag eq '-';
my $index = XBase::Index->new($file, %options) or die XBase::Index->errstr;
printf "# key=%s for=%s keylen=%d options=0x%02x descending=%d\n",
    $index->{key_string} // '', $index->{for_string} // '', $index->{key_length} // 0,
    $index->{index_options} // 0, $index->{sort_order} // 0;
dump_keys($index);
