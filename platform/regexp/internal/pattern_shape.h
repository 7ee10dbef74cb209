// Internal: what the search reads off a pattern's text before compiling it.
//
// Owns: the text handed to the compiler for a pattern (the escapes and forms
// the script engine reads otherwise), what that text may depend on, the
// length of the leading start-of-pattern settings, and the line-scan points
// of a pattern. Does not own: compiling or matching (regexp.cpp).
//
// The compiler's own reading differs from the component's rules in a few
// forms, which PreparePattern rewrites: \v is the vertical tab alone (the
// compiler takes every vertical space), \V every unit but the vertical tab,
// and an empty class `[]` becomes a class that matches no unit (the
// compiler's empty class makes a pattern fail when quantified with a zero
// minimum, `x[]*y`, and has no length in a lookbehind). Quoted text
// (\Q...\E), comments and callout strings are copied unchanged.
//
// It also tells whether the pattern keeps to forms whose start-up
// optimisations (a first or required code unit, a minimum length, implicit
// anchoring) the compiler works out correctly: plain text, classes, the dot,
// ^ and $, the usual escapes, plain and capturing groups, alternation and
// quantifiers with a maximum above zero. Lookaround assertions (which the
// compiler lets set a first code unit that the rest of the pattern can
// contradict, `(?=a)a*a`), groups repeated zero times (`(?:b|.*){0}a`,
// taken as anchored), atomic and possessive forms and everything else make
// the matcher try every start position instead.
//
// A line-scan point is a top-level `.*`, `.*?`, `.+` or `.+?` (bare, or the
// only content of a group such as `(.*?)`), not followed by a quantifier, in
// a pattern without top-level alternation and without anything that makes the
// rest of the match depend on more than the position it starts from
// (back-references, recursion, conditions, verbs, callouts, \G, \K, \Q,
// inline options). At such a point the dot cannot pass a line feed, so the
// repetition tries every end from the point's position x to the next line
// feed L. When everything after the point fails from x, it fails from any
// position in [x, L] as well; the search remembers that and stops later
// arrivals there at once. This is what keeps a page of unclosed result
// prefixes on one long line linear instead of quadratic.
//
// The analysis is conservative: whatever it does not recognise gives no
// points, and the pattern is then matched without the memo.
//
// Example:
//   LineScanPoints(u"<a href=\"(.*?)\" title=\"(.*?)\">");  // {9, 23}
//   LineScanPoints(u"a(.*?)|b");                           // {} (alternation)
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
  // Only forms whose start-up optimisations the compiler gets right.
  bool trustsStartUp = true;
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

}  // namespace qelvaro::platform::regexp_internal
