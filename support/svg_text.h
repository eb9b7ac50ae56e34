// Text pieces of the figure's SVG: escaped names, numbers in the forms the figure prints, and
// the width a text takes in the generic sans-serif font.
#ifndef KESP_SUPPORT_SVG_TEXT_H_
#define KESP_SUPPORT_SVG_TEXT_H_

#include <string>

namespace kesp_support {

// The text as XML character data or an attribute value: & < > " ' as entities, every other
// control character and every byte that is not part of well-formed UTF-8 as '?', so that any
// name read from a tree file gives a well-formed document. "Ana & 'Bo'" gives
// "Ana &amp; &apos;Bo&apos;".
std::string EscapeXml(const std::string& text);

// value with the given number of decimals, no leading blanks ("95.00", "5.000", "-0.25").
std::string FixedText(double value, int decimals);

// A coordinate: at most three decimals, trailing zeros dropped ("12", "12.5", "0.125").
std::string CoordText(double value);

// The width in pixels that text takes at fontSize pixels in a sans-serif font, taken
// generously (wide letters, every character outside ASCII as wide as an 'M'), so that a box
// this wide holds the text in the common sans-serif fonts.
double TextWidth(const std::string& text, double fontSize);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_SVG_TEXT_H_
