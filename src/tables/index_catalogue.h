#pragma once
// The index catalogue of the firm database: the 139 firm tables with their CDX tags, in
// rebuild order. The firm conversion steps rebuild single tables with the same tag lists.
#include <string>
#include <string_view>
#include <vector>

namespace tav::tables {

// One tag: its name and key expression.
struct IndexTag {
  std::string name;
  std::string key;
};

struct CatalogueEntry {
  std::string table;  // relative to the firm folder, without extension ("klient\klient")
  std::vector<IndexTag> tags;
};

const std::vector<CatalogueEntry>& indexCatalogue();
// The entry of a table (any case), or nullptr.
const CatalogueEntry* catalogueEntry(std::string_view table);

}  // namespace tav::tables
