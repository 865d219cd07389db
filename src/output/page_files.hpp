#pragma once
// The page files and the page list of destinations "MetaFile" and "Email", and the page number
// that page counting marks on each page image.
#include <string>
#include <vector>

#include "output/error.hpp"

namespace kapor::runtime {

// Adds the text "number/count" at the bottom right of a page image written by renderWmfPage.
// Throws OutputError naming the file and the reason.
void markPageNumber(const std::string& wmfPath, int count, int number);

// Copies each readable, non-empty image to base001.wmf, base002.wmf, ... (consecutive numbers,
// skipped images leave no gap), then writes base.wsy: the geometry line, then each copy's
// name. Returns the names copied; none copied = no list. On a failure nothing is left that
// claims a page: the list is removed and the error names the file and the reason.
std::vector<std::string> writePageFiles(const std::vector<std::string>& images,
                                        const std::string& base, const std::string& geometryLine);

// base & three-digit number & ".wmf".
std::string pageFileName(const std::string& base, int number);

}  // namespace kapor::runtime
