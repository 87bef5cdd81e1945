#include "platform/zip/zip_archive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <optional>

#include "platform/core/codepage.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"

namespace tav::zip {

namespace {

zip_int64_t fail(zip_error_t& error, int zipCode, int systemCode = 0) {
  zip_error_set(&error, zipCode, systemCode);
  return -1;
}

// A file added to an archive, read through the file layer when the archive is written.
struct FileSource {
  std::string winPath;
  std::uint64_t size = 0;
  std::time_t modified = 0;
  win::File file;
  std::uint64_t pos = 0;
  zip_error_t error;

  FileSource() { zip_error_init(&error); }
  ~FileSource() { zip_error_fini(&error); }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<FileSource*>(self)->handle(data, len, cmd);
  }

  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                              -1);
      case ZIP_SOURCE_OPEN:
        try {
          file = win::File::open(winPath, win::Access::Read, win::Share::Shared);
        } catch (...) {
          return fail(error, ZIP_ER_OPEN, EACCES);
        }
        pos = 0;
        return 0;
      case ZIP_SOURCE_READ:
        try {
          std::size_t n = file.readAt(pos, data, std::size_t(len));
          pos += n;
          return zip_int64_t(n);
        } catch (...) {
          return fail(error, ZIP_ER_READ, EIO);
        }
      case ZIP_SOURCE_CLOSE:
        file.close();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = size;
        st->mtime = modified;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_SEEK: {
        zip_int64_t to = zip_source_seek_compute_offset(pos, file.size(), data, len, &error);
        if (to < 0) return -1;
        pos = std::uint64_t(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return zip_int64_t(pos);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      default:
        return fail(error, ZIP_ER_OPNOTSUPP);
    }
  }
};

// The archive file. For reading it is the file itself; for writing it starts as no file
// (a new archive) and is written into a new file beside the archive, renamed onto the
// archive's name at the commit and erased at a rollback.
struct ArchiveSource {
  std::string winPath;
  bool forWriting = false;
  win::File file;
  std::uint64_t pos = 0;
  std::string tempPath;
  win::File temp;
  std::uint64_t writePos = 0;
  std::uint64_t written = 0;
  std::uint64_t writebackFrom = 0;  // the end of the data whose writing to the disk was started
  const std::function<bool()>* cancel = nullptr;  // the writer's callback, asked while it waits
  zip_error_t error;

  // The data written goes to the disk as the writing goes on, a piece at a time, so that the
  // flush at the end has little left to wait for.
  static constexpr std::uint64_t kWritebackPiece = std::uint64_t(8) << 20;

  ArchiveSource() { zip_error_init(&error); }
  ~ArchiveSource() {
    dropTemp();
    zip_error_fini(&error);
  }

  void dropTemp() {
    if (tempPath.empty()) return;
    temp.close();
    win::erase(tempPath);
    tempPath.clear();
  }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<ArchiveSource*>(self)->handle(data, len, cmd);
  }

  // Flushes the new archive; the writer's callback is asked on, as during the writing, until
  // the flush is done (its answer changes nothing: the flush is never given up).
  void flushTemp() {
    if (!cancel || !*cancel) return temp.flush();
    auto flushed = std::async(std::launch::async, [this] { temp.flush(); });
    while (flushed.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) (void)(*cancel)();
    flushed.get();
  }

  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    try {
      return dispatch(data, len, cmd);
    } catch (...) {
      return fail(error, ZIP_ER_INTERNAL);
    }
  }

  zip_int64_t dispatch(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE,
            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_OPEN:
        if (forWriting) return fail(error, ZIP_ER_OPNOTSUPP);
        try {
          file = win::File::open(winPath, win::Access::Read, win::Share::Shared);
        } catch (...) {
          return fail(error, ZIP_ER_OPEN, EACCES);
        }
        pos = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        std::size_t n = file.readAt(pos, data, std::size_t(len));
        pos += n;
        return zip_int64_t(n);
      }
      case ZIP_SOURCE_CLOSE:
        file.close();
        return 0;
      case ZIP_SOURCE_STAT: {
        // A new archive: there is no file yet, whatever lies under its name.
        if (forWriting) return fail(error, ZIP_ER_READ, ENOENT);
        auto size = win::fileSize(winPath);
        if (!size || win::isFolder(winPath)) return fail(error, ZIP_ER_READ, ENOENT);
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = *size;
        st->valid |= ZIP_STAT_SIZE;
        if (auto t = win::fileTime(winPath)) {
          st->mtime = *t;
          st->valid |= ZIP_STAT_MTIME;
        }
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_SEEK: {
        zip_int64_t to = zip_source_seek_compute_offset(pos, file.size(), data, len, &error);
        if (to < 0) return -1;
        pos = std::uint64_t(to);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return zip_int64_t(pos);
      case ZIP_SOURCE_BEGIN_WRITE: {
        if (!forWriting) return fail(error, ZIP_ER_RDONLY);
        dropTemp();
        const std::size_t slash = winPath.rfind('\\');
        const std::string folder = slash == std::string::npos ? "" : winPath.substr(0, slash + 1);
        try {
          std::string name = win::temporaryNameIn(folder);
          temp = win::File::open(name, win::Access::ReadWrite, win::Share::Exclusive,
                                 win::Disposition::CreateNew);
          tempPath = std::move(name);
        } catch (...) {
          return fail(error, ZIP_ER_TMPOPEN, EACCES);
        }
        writePos = written = writebackFrom = 0;
        return 0;
      }
      case ZIP_SOURCE_WRITE:
        try {
          temp.writeAt(writePos, data, std::size_t(len));
        } catch (...) {
          return fail(error, ZIP_ER_WRITE, ENOSPC);
        }
        writePos += len;
        written = std::max(written, writePos);
        if (written - writebackFrom >= kWritebackPiece) {
          win::startFlushPath(tempPath);
          writebackFrom = written;
        }
        return zip_int64_t(len);
      case ZIP_SOURCE_SEEK_WRITE: {
        zip_int64_t to = zip_source_seek_compute_offset(writePos, written, data, len, &error);
        if (to < 0) return -1;
        writePos = std::uint64_t(to);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(writePos);
      case ZIP_SOURCE_COMMIT_WRITE:
        try {
          flushTemp();
          temp.close();
        } catch (...) {
          dropTemp();
          return fail(error, ZIP_ER_WRITE, EIO);
        }
        if (win::rename(tempPath, winPath, true) != 0) {
          dropTemp();
          return fail(error, ZIP_ER_RENAME, EACCES);
        }
        tempPath.clear();
        return 0;
      case ZIP_SOURCE_ROLLBACK_WRITE:
        dropTemp();
        return 0;
      case ZIP_SOURCE_REMOVE:
        // An archive without entries is no archive: nothing of its name is left.
        if (win::exists(winPath) && win::erase(winPath) != 0) return fail(error, ZIP_ER_REMOVE, EACCES);
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      default:
        return fail(error, ZIP_ER_OPNOTSUPP);
    }
  }
};

}  // namespace

struct ZipArchive::Impl {
  zip_t* za = nullptr;
  int mode = 0;
  std::function<bool()> cancel;

  static int onCancel(zip_t*, void* self) {
    auto& f = static_cast<Impl*>(self)->cancel;
    return f && f() ? 1 : 0;
  }

  void discard() {
    if (za) zip_discard(za);
    za = nullptr;
    mode = 0;
  }
};

ZipArchive::ZipArchive() : impl_(std::make_unique<Impl>()) {}
ZipArchive::~ZipArchive() { close(); }

bool ZipArchive::isOpen() const { return impl_->za != nullptr; }

bool ZipArchive::open(std::string_view winPath, int mode) {
  if (impl_->za || (mode != kCreate && mode != kRead)) return false;
  auto* ctx = new ArchiveSource;
  ctx->winPath = std::string(winPath);
  ctx->forWriting = mode == kCreate;
  ctx->cancel = &impl_->cancel;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(&ArchiveSource::callback, ctx, &error);
  if (!src) {
    delete ctx;
    zip_error_fini(&error);
    return false;
  }
  zip_t* za = zip_open_from_source(src, mode == kCreate ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!za) {
    zip_source_free(src);
    return false;
  }
  impl_->za = za;
  impl_->mode = mode;
  if (impl_->cancel) zip_register_cancel_callback_with_state(za, &Impl::onCancel, nullptr, impl_.get());
  return true;
}

void ZipArchive::setCancel(std::function<bool()> cancel) { impl_->cancel = std::move(cancel); }

int ZipArchive::addFile(std::string_view winPath, std::string_view entryName) {
  if (!impl_->za || impl_->mode != kCreate) return -1;
  const std::string name = cp::cp1250ToUtf8(entryName);
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      ("/" + name + "/").find("/../") != std::string::npos)
    return -6;
  auto* ctx = new FileSource;
  ctx->winPath = std::string(winPath);
  try {
    // Opened now, so that a file that cannot be read fails here and not at the save.
    win::File f = win::File::open(winPath, win::Access::Read, win::Share::Shared);
    ctx->size = f.size();
  } catch (...) {
    delete ctx;
    return -3;
  }
  ctx->modified = win::fileTime(winPath).value_or(std::time(nullptr));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(&FileSource::callback, ctx, &error);
  zip_error_fini(&error);
  if (!src) {
    delete ctx;
    return -3;
  }
  if (zip_file_add(impl_->za, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(src);
    return -7;
  }
  return 0;
}

bool ZipArchive::save(std::string_view comment) {
  if (!impl_->za || impl_->mode != kCreate) return false;
  const std::string text = cp::cp1250ToUtf8(comment);
  if (zip_set_archive_comment(impl_->za, text.data(), zip_uint16_t(text.size())) != 0) {
    impl_->discard();
    return false;
  }
  if (zip_close(impl_->za) != 0) {
    impl_->discard();
    return false;
  }
  impl_->za = nullptr;
  impl_->mode = 0;
  return true;
}

std::string ZipArchive::comment() const {
  if (!impl_->za) return {};
  int len = 0;
  const char* c = zip_get_archive_comment(impl_->za, &len, ZIP_FL_ENC_GUESS);
  return c ? cp::utf8ToCp1250(std::string_view(c, std::size_t(len))) : std::string();
}

std::vector<std::string> ZipArchive::entryNames() const {
  std::vector<std::string> out;
  if (!impl_->za) return out;
  zip_int64_t n = zip_get_num_entries(impl_->za, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(impl_->za, zip_uint64_t(i), ZIP_FL_ENC_GUESS))
      out.push_back(cp::utf8ToCp1250(name));
  return out;
}

void ZipArchive::close() { impl_->discard(); }

std::string entryNameOf(std::string_view winPath) {
  std::string_view p = winPath;
  if (p.starts_with("\\\\")) {  // UNC: server and share
    p.remove_prefix(2);
    for (int part = 0; part < 2; ++part) {
      std::size_t s = p.find('\\');
      p = s == std::string_view::npos ? std::string_view() : p.substr(s + 1);
    }
  } else if (p.size() >= 2 && p[1] == ':') {
    p.remove_prefix(2);
  }
  std::string out;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view part = p.substr(start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + std::string(part);
    start = end + 1;
  }
  return out;
}

}  // namespace tav::zip
