// Internal: what the search reads off a pattern's text before compiling it.
//
// Owns: the text handed to the compiler for a pattern (the escapes and forms
// the script engine reads otherwise), what that text may depend on, the
// length of the leading start-of-pattern settings, and the line-scan points
// of a pattern with those it reaches through single units alone. Does not
// own: compiling or matching (regexp_pcre2.cpp).
//
// The compiler's own reading differs from the component's rules in a few
// forms, which PreparePattern rewrites: \v is the vertical tab alone (the
// compiler takes every vertical space), \V every unit but the vertical tab,
// and an empty class `[]` becomes a class that matches no unit (the
// compiler's empty class makes a pattern fail when quantified with a zero
// minimum, `x[]*y`, and has no length in a lookbehind). Quoted text
// (\Q...\E), comments and callout strings are copied unchanged.
//
// It also tells whether the pattern keeps to plain forms: literal text,
// classes, the dot, ^ and $, the usual escapes, plain and capturing groups,
// alternation and quantifiers with a maximum above zero. PCRE2 10.42 works
// out the start-up optimisations (a first or required code unit, a minimum
// length, implicit anchoring) of such patterns correctly, and its JIT code
// matches as its interpreter does. Beyond them it does not always:
// lookaround assertions let it set a first code unit that the rest of the
// pattern contradicts (`(?=a)a*a` misses "a"), a group repeated zero times
// makes it anchor the pattern (`(?:b|.*){0}a` misses "xa"), and the JIT code
// of a possessive group can report a capture of an earlier failed attempt
// (`(?:(a)*+)*?\n` over "aax\n"). Other patterns are matched by the
// interpreter, every start position tried.
//
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qelvaro::platform::regexp_internal {

struct PreparedPattern {
  // What the compiler is given.
  std::u16string text;
  // \G may occur: a match can depend on where the search began, not only
  // on where the attempt starts.
  bool searchStartMatters = false;
  // Only plain forms (above).
  bool plain = true;
};

// The pattern as the compiler is to read it (see above). Text the walk does
// not understand is copied unchanged and counts as not plain.
//   PreparePattern(u"x[]*\\v").text   // u"x[^\\x00-\\uFFFF]*\\x0B"
PreparedPattern PreparePattern(std::u16string_view pattern);

// Length of the run of start-of-pattern settings such as "(*LF)" or
// "(*LIMIT_MATCH=10)" that opens the pattern; 0 when there is none.
std::size_t LeadingSettingsLength(std::u16string_view pattern);

// Offsets, in increasing order, at which the line-scan points begin (the "("
// of a group form, the "." of a bare one). Empty when the pattern does not
// qualify or has none.
std::vector<std::size_t> LineScanPoints(std::u16string_view pattern);

// How many of the line-scan points, from the first, the pattern reaches
// through single units alone: every point before them is a lazy `.*?` or
// `.+?`, and everything else before them is a literal unit other than the
// line feed, an escaped punctuation mark or the dot, each unquantified. In
// one attempt such a point is reached on one line only and, while the
// failure memo keeps the earlier points from being passed again, each time
// further along it; so once an arrival falls where the rest is known to
// fail, every later one does too and the attempt cannot match.
//   LiteralChainPoints(u"<a(.*?)/(.*?)>", {2, 8})   // 2
//   LiteralChainPoints(u"a.*b(.*?)c", {1, 4})       // 1: `.*` is greedy
//   LiteralChainPoints(u"\\s*<(.*?)>", {4})        // 0: `\s*` may vary
std::size_t LiteralChainPoints(std::u16string_view pattern,
                               const std::vector<std::size_t>& points);

}  // namespace qelvaro::platform::regexp_internal
