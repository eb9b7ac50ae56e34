// The reading of a split pattern from a KESP report ("0011010") as the names on each side.
//
// For the pattern 0110 over the table 1 Ana, 2 Bo, 3 Cy, 4 Dee:
//   Pattern 0110 over 4 taxa
//   Inside (1), 2 taxa:
//     2	Bo
//     3	Cy
//   Outside (0), 2 taxa:
//     1	Ana
//     4	Dee
// A group with no taxon is left out; "Left open (other characters)" follows the outside
// group when the pattern holds characters other than '0' and '1' (a split from a split file).
#ifndef KESP_IMPORT_PATTERN_EXPLAIN_H_
#define KESP_IMPORT_PATTERN_EXPLAIN_H_

#include <string>

#include "import/taxon_numbering.h"

namespace kesp_import {

// The text above, lines ending in LF. Returns false with a message in *error when the
// pattern's length is not the number of taxa ("the pattern has 6 characters; the table
// holds 7 taxa").
bool ExplainPattern(const TaxonNumbering& numbering, const std::string& pattern, std::string* text,
                    std::string* error);

}  // namespace kesp_import

#endif  // KESP_IMPORT_PATTERN_EXPLAIN_H_
