#pragma once
// Page images of destinations "MetaFile" and "Email": one placeable Windows Metafile per page,
// 1000 logical units per inch, so page-model coordinates go in unchanged.
#include <cstddef>
#include <string>

#include "output/error.hpp"
#include "output/page.hpp"

namespace kapor::runtime {

// Writes page `page` (from 0) of `doc`; throws OutputError naming the file and reason.
void renderWmfPage(const Document& doc, std::size_t page, const std::string& path);

}  // namespace kapor::runtime
