#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/automation.h"
#include "platform/automation/internal/pattern_shape.h"
#include "platform/automation/regexp_pcre2.h"
#include "platform/automation/result_markup_test.h"

// The largest block operator new was asked for since the last reset; a
// request beyond 1 GiB fails at once, so that a runaway allocation ends the
// test it happens in instead of the machine's memory.
namespace {
std::atomic<std::size_t> g_largestAllocation{0};
}  // namespace

void* operator new(std::size_t n) {
  std::size_t largest = g_largestAllocation.load(std::memory_order_relaxed);
  while (n > largest && !g_largestAllocation.compare_exchange_weak(largest, n)) {
  }
  void* p = n <= (std::size_t{1} << 30) ? std::malloc(n != 0 ? n : 1) : nullptr;
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Not inlined: the compiler would otherwise see free() called on what it
// takes for operator new's block.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qelvaro::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

constexpr char16_t kUnclosedPrefix[] =
    u"<p class=\"m_name\"><a href=\"http://www.music.example/yinyue/123";

using test_markup::kResultPattern;
using test_markup::ResultLink;
using test_markup::ResultMarkup;

std::u16string Repeat(std::u16string_view piece, std::size_t units) {
  std::u16string out;
  while (out.size() < units) out += piece;
  return out;
}

using Found = std::vector<std::pair<int, std::u16string>>;

Found Matches(const MatchCollection& matches) {
  Found found;
  for (int i = 0; i < matches.Count(); ++i) {
    Match m = *matches.Item(i);
    EXPECT_EQ(m.Length(), static_cast<int>(m.Value().size()));
    found.emplace_back(m.FirstIndex(), m.Value());
  }
  return found;
}

RegExp Make(std::u16string pattern, bool ignoreCase, bool multiline, bool global,
            bool allowJit = true) {
  RegExp re;
  re.SetPattern(std::move(pattern));
  re.SetIgnoreCase(ignoreCase);
  re.SetMultiline(multiline);
  re.SetGlobal(global);
  ExecuteLimits limits;
  limits.allowJit = allowJit;
  re.SetLimits(limits);
  return re;
}

// --- Matching rules ------------------------------------------------------------

struct RuleCase {
  const char* name;
  std::u16string pattern;
  std::u16string subject;
  bool ignoreCase;
  bool multiline;
  bool global;
  Found expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class RuleTest : public ::testing::TestWithParam<std::tuple<RuleCase, bool>> {};

TEST_P(RuleTest, FindsTheExpectedMatches) {
  const auto& [c, jit] = GetParam();
  RegExp re = Make(c.pattern, c.ignoreCase, c.multiline, c.global, jit);
  std::optional<MatchCollection> matches = re.Execute(c.subject);
  ASSERT_TRUE(matches.has_value());
  EXPECT_EQ(Matches(*matches), c.expected);
  EXPECT_FALSE(matches->Truncated());
}

const RuleCase kRules[] = {
    {"DotStopsAtLineFeed", u"a.c", u"a\nc abc", false, false, true, {{4, u"abc"}}},
    {"DotTakesCarriageReturn", u"a.c", u"a\rc", false, false, true, {{0, u"a\rc"}}},
    {"CaretOnlyAtStart", u"^b", u"a\nb", false, false, true, {}},
    {"CaretAtLinesWhenMultiline", u"^b", u"a\nb\nb", false, true, true, {{2, u"b"}, {4, u"b"}}},
    {"DollarOnlyAtVeryEnd", u"a$", u"a\na", false, false, true, {{2, u"a"}}},
    {"DollarNotBeforeFinalLineFeed", u"a$", u"a\n", false, false, true, {}},
    {"DollarAtLinesWhenMultiline", u"a$", u"a\na", false, true, true, {{0, u"a"}, {2, u"a"}}},
    {"CaseMattersByDefault", u"ABC", u"xabc", false, false, true, {}},
    {"IgnoreCaseAscii", u"ABC", u"xabc", true, false, true, {{1, u"abc"}}},
    {"IgnoreCaseLatin1", u"\u00e9t\u00e9", u"\u00c9T\u00c9", true, false, true,
     {{0, u"\u00c9T\u00c9"}}},
    {"Latin1CaseMattersByDefault", u"\u00e9", u"\u00c9", false, false, true, {}},
    {"IgnoreCaseLatin1Range", u"[\u00e0-\u00f6]+", u"\u00c0\u00c9\u00d6", true, false, true,
     {{0, u"\u00c0\u00c9\u00d6"}}},
    {"MultiplicationSignIsNoLetter", u"\u00d7", u"\u00f7", true, false, true, {}},
    {"NoFoldingBeyondLatin1", u"\u03b1", u"\u0391", true, false, true, {}},
    {"GlobalTakesAll", u"a", u"banana", false, false, true, {{1, u"a"}, {3, u"a"}, {5, u"a"}}},
    {"FirstOnlyWithoutGlobal", u"a", u"banana", false, false, false, {{1, u"a"}}},
    {"EmptyMatchesAdvance", u"x*", u"abc", false, false, true,
     {{0, u""}, {1, u""}, {2, u""}, {3, u""}}},
    {"EmptyAfterNonEmpty", u"a*", u"baaac", false, false, true,
     {{0, u""}, {1, u"aaa"}, {4, u""}, {5, u""}}},
    {"LazyGroupTakesLeast", u"<(.*?)>", u"<a><bc>", false, false, true,
     {{0, u"<a>"}, {3, u"<bc>"}}},
    {"GreedyGroupTakesMost", u"<(.*)>", u"<a><bc>\n<d>", false, false, true,
     {{0, u"<a><bc>"}, {8, u"<d>"}}},
    {"UnsetBackReferenceMatchesEmpty", u"(a)?b\\1", u"b", false, false, true, {{0, u"b"}}},
    {"UnicodeAndHexEscapes", u"\\u0041\\x42", u"xAB", false, false, true, {{1, u"AB"}}},
    {"WordClassIsAscii", u"\\w+", u"\u00e9t\u00e91", false, false, true, {{1, u"t"}, {3, u"1"}}},
    {"EmptyClassMatchesNothing", u"a[]", u"a]", false, false, true, {}},
    {"NegatedEmptyClassMatchesAll", u"a[^]", u"a\n", false, false, true, {{0, u"a\n"}}},
    {"CountsUtf16Units", u"x", u"\U0001F600x", false, false, true, {{2, u"x"}}},
    {"DotTakesOneUnitOfAPair", u".x", u"\U0001F600x", false, false, true,
     {{1, std::u16string(u"\xDE00x")}}},
    {"LoneSurrogateIsAUnit", u"\\uD800a", std::u16string(u"b\xD800" u"a"), false, false, true,
     {{1, std::u16string(u"\xD800" u"a")}}},
    {"LeadingSettingStaysInFront", u"(*NOTEMPTY)a*", u"baa", false, false, true, {{1, u"aa"}}},
    {"OpenQuoteAtEnd", u"a\\Q.*", u"xa.*", false, false, true, {{1, u"a.*"}}},
    {"ExtendedCommentAtEnd", u"(?x)a b # c", u"xab", false, false, true, {{1, u"ab"}}},
    {"OwnCallouts", u"a(?C1)b(?C255)c", u"abc", false, false, true, {{0, u"abc"}}},
    {"Recursion", u"\\((?:[^()]|(?R))*\\)", u"x(a(b))", false, false, true, {{1, u"(a(b))"}}},
    // With Multiline, ^ also matches after a line feed that ends the subject.
    {"CaretAfterFinalLineFeedWhenMultiline", u"^", u"\n", false, true, true, {{0, u""}, {1, u""}}},
    {"CaretAtLineStartsAndAfterFinalLineFeed", u"^", u"a\nb\n", false, true, true,
     {{0, u""}, {2, u""}, {4, u""}}},
    {"CaretNotAfterFinalLineFeedWithoutMultiline", u"^", u"\n", false, false, true, {{0, u""}}},
    {"DollarAtFinalLineFeedWhenMultiline", u"$", u"a\n", false, true, true, {{1, u""}, {2, u""}}},
    // \v is the vertical tab alone, \V every other unit, in a class too.
    {"VerticalTabEscape", u"\\v", u"\n\v\r\f\u0085\u2028", false, false, true, {{1, u"\v"}}},
    {"VerticalTabEscapeInClass", u"[\\v]", u"\n\v\r\f\u2028", false, false, true, {{1, u"\v"}}},
    {"VerticalTabNegatedClass", u"[^\\v]+", u"\n\v\r", false, false, true,
     {{0, u"\n"}, {2, u"\r"}}},
    {"NotVerticalTabEscape", u"\\V+", u"\n\va\u2028", false, false, true,
     {{0, u"\n"}, {2, u"a\u2028"}}},
    {"NotVerticalTabEscapeInClass", u"[x\\V]+", u"\n\va", false, false, true,
     {{0, u"\n"}, {2, u"a"}}},
    {"VerticalTabStartsARange", u"[\\v-\\r]+", u"\t\v\f\r\n", false, false, true,
     {{1, u"\v\f\r"}}},
    {"EscapedBackslashBeforeV", u"\\\\v", u"\v\\v", false, false, true, {{1, u"\\v"}}},
    {"QuotedVerticalTabEscapeIsLiteral", u"\\Q\\v\\E", u"\v\\v", false, false, true,
     {{1, u"\\v"}}},
    // An empty class matches no unit, and may be repeated zero times.
    {"EmptyClassStarMatchesNothing", u"x[]*y", u"xy", false, false, true, {{0, u"xy"}}},
    {"EmptyClassOptional", u"x[]?y", u"xy", false, false, true, {{0, u"xy"}}},
    {"EmptyClassLazyStar", u"x[]*?y", u"xy", false, false, true, {{0, u"xy"}}},
    {"EmptyClassZeroToTwo", u"x[]{0,2}y", u"xy", false, false, true, {{0, u"xy"}}},
    {"EmptyClassRepeatedZeroTimes", u"x[]{0}y", u"xy", false, false, true, {{0, u"xy"}}},
    {"EmptyClassPossessiveStar", u"x[]*+y", u"xy", false, false, true, {{0, u"xy"}}},
    {"EmptyClassPlusMatchesNothing", u"x[]+y|z", u"xyz", false, false, true, {{2, u"z"}}},
    {"EmptyClassInLookbehind", u"(?<=a[])b|c", u"abc", false, false, true, {{2, u"c"}}},
    {"EmptyClassThenBracket", u"[]]|a", u"]a", false, false, true, {{1, u"a"}}},
    {"EmptyClassAfterEndOfQuote", u"x[\\E]*y", u"xy", false, false, true, {{0, u"xy"}}},
    {"EmptyClassAfterEmptyQuote", u"x[\\Q\\E]?y", u"xy", false, false, true, {{0, u"xy"}}},
    {"EmptyClassOfSpacesInExtendedMore", u"(?xx)x[ ]*y", u"xy", false, false, true,
     {{0, u"xy"}}},
    {"NegatedEmptyClassRepeated", u"x[^]*y", u"x\nay", false, false, true, {{0, u"x\nay"}}},
    {"QuotedEmptyClassIsLiteral", u"\\Q[]\\E*", u"[]]", false, false, true, {{0, u"[]]"}}},
    // Start-up optimisations must not skip a start where a match begins.
    {"LookaheadFirstUnitAndRequiredUnit", u"(?=a)a*a", u"a", false, false, true, {{0, u"a"}}},
    {"LookaheadFirstUnitOpenRepeat", u"(?=a)a{0,}a", u"aA", false, false, true, {{0, u"a"}}},
    {"RepeatedLookahead", u"(?=x){1,2}\n*x", u"ax", false, false, true, {{1, u"x"}}},
    {"LookaheadLazyRepeat", u"(?=\n)\n*?\n", u"\n\nx", false, false, true,
     {{0, u"\n"}, {1, u"\n"}}},
    {"DotStarRepeatedZeroTimes", u"(?:b|.*){0}a", u"xa", false, false, true, {{1, u"a"}}},
    {"PossessiveDotStarRepeatedZeroTimes", u"(?:a|.*+){0}+a", u"xa", false, true, true,
     {{1, u"a"}}},
    // The inner atomic group takes the rest of the subject, so x never
    // matches (the JIT code with start-up optimisations found "babx").
    {"AtomicDotPlusAtStart", u"(?>.+(?>.+a*+)(x))", u"babx", true, true, true, {}},
    {"ResultPatternOnOneLine", kResultPattern,
     u"<ul>" + ResultMarkup(u"12345", u"abc") + ResultMarkup(u"678", u"def") + u"</ul>", true,
     true, true,
     {{4, ResultLink(u"12345", u"abc")},
      {4 + static_cast<int>(ResultMarkup(u"12345", u"abc").size()), ResultLink(u"678", u"def")}}},
};

INSTANTIATE_TEST_SUITE_P(Rules, RuleTest,
                         ::testing::Combine(::testing::ValuesIn(kRules), ::testing::Bool()),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "_Jit" : "_Interpreter");
                         });

TEST(RegExpTest, UnsetGroupsAreEmptyAndCounted) {
  RegExp re = Make(u"(a)|(b)", false, false, true);
  std::optional<MatchCollection> matches = re.Execute(u"ba");
  ASSERT_TRUE(matches);
  ASSERT_EQ(matches->Count(), 2);
  Match first = *matches->Item(0);
  EXPECT_EQ(first.SubMatchCount(), 2);
  EXPECT_FALSE(first.SubMatchTookPart(0));
  EXPECT_EQ(first.SubMatch(0), u"");
  EXPECT_EQ(first.SubMatch(1), u"b");
  EXPECT_EQ(matches->Item(1)->SubMatch(0), u"a");
  EXPECT_EQ(first.SubMatch(2), u"");
  EXPECT_EQ(first.SubMatch(-1), u"");
}

TEST(RegExpTest, TheCollectionsGroupViewIsTheMatchs) {
  std::optional<MatchCollection> matches =
      Make(u"(a)|(b)(c)?", false, false, true).Execute(u"bab-bc");
  ASSERT_TRUE(matches);
  ASSERT_EQ(matches->Count(), 4);
  for (std::int32_t index = -1; index <= matches->Count(); ++index) {
    for (std::int32_t group = -1; group <= 3; ++group) {
      const std::optional<Match> match = matches->Item(index);
      const std::u16string_view want = match ? match->SubMatchView(group) : std::u16string_view();
      const std::u16string_view got = matches->SubMatchView(index, group);
      EXPECT_EQ(got, want) << index << " " << group;
      EXPECT_EQ(got.data() == nullptr, want.data() == nullptr) << index << " " << group;
    }
  }
  EXPECT_EQ(matches->SubMatchView(3, 2), u"c");
  EXPECT_EQ(matches->SubMatchView(1, 0), u"a");
  EXPECT_EQ(matches->SubMatchView(0, 2), u"");
}

TEST(RegExpTest, APossessiveGroupReportsNoCaptureOfAFailedStart) {
  // The attempts at 0 and 1 set group 1 before failing; the match at 3 has
  // no part of it.
  for (bool jit : {true, false}) {
    std::optional<MatchCollection> matches =
        Make(u"(?:(a)*+)*?\n", false, false, true, jit).Execute(u"aax\n");
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->Count(), 1);
    EXPECT_EQ(matches->Item(0)->FirstIndex(), 3);
    EXPECT_FALSE(matches->Item(0)->SubMatchTookPart(0)) << jit;
  }
}

TEST(RegExpTest, ResultPatternGroupsAreIdAndTitle) {
  RegExp re = Make(kResultPattern, true, true, true);
  std::u16string page = u"<P CLASS=\"M_NAME\"><a href=\"http://www.music.example/yinyue/42/\" "
                        u"title=\"\" target=\"_blank\">x";
  std::optional<MatchCollection> matches = re.Execute(page);
  ASSERT_TRUE(matches);
  ASSERT_EQ(matches->Count(), 1);
  EXPECT_EQ(matches->Item(0)->SubMatch(0), u"42");
  EXPECT_TRUE(matches->Item(0)->SubMatchTookPart(1));
  EXPECT_EQ(matches->Item(0)->SubMatch(1), u"");
}

TEST(RegExpTest, RejectedPatternsMakeExecuteFail) {
  for (std::u16string pattern : {u"a(b", u"[", u"*a", u"a{2,1}", u"(?<n>a)(?<n>b)", u"\\"}) {
    RegExp re = Make(pattern, false, false, true);
    EXPECT_FALSE(re.PatternCompiles()) << std::string(pattern.begin(), pattern.end());
    EXPECT_FALSE(re.Execute(u"ab").has_value());
    EXPECT_FALSE(re.Replace(u"ab", u"x").has_value());
  }
  EXPECT_FALSE(Make(std::u16string(kMaxPatternUnits + 1, u'a'), false, false, true)
                   .Execute(u"a")
                   .has_value());
}

TEST(RegExpTest, ItemOutOfRangeIsNothing) {
  std::optional<MatchCollection> matches = Make(u"a", false, false, true).Execute(u"aa");
  ASSERT_TRUE(matches);
  EXPECT_TRUE(matches->Item(1).has_value());
  EXPECT_FALSE(matches->Item(2).has_value());
  EXPECT_FALSE(matches->Item(-1).has_value());
  EXPECT_EQ(MatchCollection().Count(), 0);
}

TEST(RegExpTest, AMatchOutlivesItsCollection) {
  std::optional<Match> kept;
  {
    std::optional<MatchCollection> matches = Make(u"b(c)", false, false, true).Execute(u"abcd");
    kept = matches->Item(0);
  }
  EXPECT_EQ(kept->Value(), u"bc");
  EXPECT_EQ(kept->SubMatch(0), u"c");
}

// Components made one after another with one pattern match alike, and each
// with its own settings: what one compiled is not what another with other
// settings uses.
TEST(RegExpTest, ComponentsWithOnePatternEachKeepTheirSettings) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Make(u"^a.", true, true, true).Execute(u"A\nab\nAx")->Count(), 2);
    EXPECT_EQ(Make(u"^a.", false, true, true).Execute(u"A\nab\nAx")->Count(), 1);
    EXPECT_EQ(Make(u"^a.", false, false, true).Execute(u"A\nab\nAx")->Count(), 0);
    EXPECT_EQ(Make(u"^a.", true, false, true).Execute(u"A\nab\nAx")->Count(), 0);
    EXPECT_FALSE(Make(u"^a.", true, true, true, false).UsesJit());
    EXPECT_EQ(Make(u"^a.", true, true, true).UsesJit(), Make(u"x", true, true, true).UsesJit());
    EXPECT_EQ(Make(u"^b.", true, true, true).Execute(u"A\nab\nAx")->Count(), 0);
  }
}

TEST(RegExpTest, SettingsChangeRecompiles) {
  RegExp re = Make(u"a", false, false, true);
  EXPECT_EQ(re.Execute(u"A")->Count(), 0);
  re.SetIgnoreCase(true);
  EXPECT_EQ(re.Execute(u"A")->Count(), 1);
  re.SetPattern(u"b");
  EXPECT_EQ(re.Execute(u"A")->Count(), 0);
}

TEST(RegExpTest, ReplaceExpandsReferences) {
  struct Case {
    std::u16string pattern, subject, replacement;
    bool global;
    std::u16string expected;
  } cases[] = {
      {u"(\\d+)-(x)?", u"a12-b3-x", u"[$1|$2]", true, u"a[12|]b[3|x]"},
      {u"(\\d+)", u"a12b3", u"<$1>", false, u"a<12>b3"},
      {u"b", u"abc", u"$$|$&|$`|$'", true, u"a$|b|a|cc"},
      {u"(a)", u"a", u"$0$2$9$", true, u"$0$2$9$"},
      {u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", u"abcdefghij", u"$10$11", true, u"ja1"},
      {u"x*", u"ab", u"-", true, u"-a-b-"},
      {u"z", u"abc", u"-", true, u"abc"},
  };
  for (const Case& c : cases) {
    RegExp re = Make(c.pattern, false, false, c.global);
    EXPECT_EQ(re.Replace(c.subject, c.replacement), c.expected)
        << std::string(c.pattern.begin(), c.pattern.end());
  }
}

// --- Bounds --------------------------------------------------------------------

TEST(RegExpBoundsTest, UnclosedPrefixesOnOneLineEndWithoutMatches) {
  // Every start position would scan the lazy group to the end of this line.
  for (bool jit : {true, false}) {
    RegExp re = Make(kResultPattern, true, true, true, jit);
    std::optional<MatchCollection> matches = re.Execute(Repeat(kUnclosedPrefix, 1 << 20));
    ASSERT_TRUE(matches);
    EXPECT_EQ(matches->Count(), 0);
    EXPECT_FALSE(matches->Truncated());
  }
}

TEST(RegExpBoundsTest, RealResultsAmongUnclosedPrefixesAreAllFound) {
  std::u16string page = ResultMarkup(u"1", u"first") + Repeat(kUnclosedPrefix, 200000) + u"\n" +
                        Repeat(u"<p class=\"m_name\"><a href=\"http://www.music.example/"
                               u"yinyue/9/\" title=\"t",
                               200000) +
                        u"\n" + ResultMarkup(u"2", u"second");
  for (bool jit : {true, false}) {
    std::optional<MatchCollection> matches =
        Make(kResultPattern, true, true, true, jit).Execute(page);
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->Count(), 2);
    EXPECT_EQ(matches->Item(0)->SubMatch(1), u"first");
    EXPECT_EQ(matches->Item(1)->SubMatch(1), u"second");
    EXPECT_FALSE(matches->Truncated());
  }
}

TEST(RegExpBoundsTest, LongMatchesAreRetriedAndFound) {
  const std::u16string title(100000, u'x');
  for (bool jit : {true, false}) {
    std::optional<MatchCollection> matches =
        Make(kResultPattern, true, true, true, jit).Execute(u"a" + ResultMarkup(u"5", title));
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->Count(), 1);
    EXPECT_EQ(matches->Item(0)->SubMatch(1), title);
    EXPECT_FALSE(matches->Truncated());
  }
}

TEST(RegExpBoundsTest, BudgetCutKeepsTheMatchesFoundSoFar) {
  // The alternation keeps the failure memo out, so every "a" of the long
  // line scans to its end; a small budget ends the search there.
  ExecuteLimits limits;
  limits.stepsPerUnit = 1;
  limits.baseSteps = 0;
  std::u16string subject = u"ab ab\n" + Repeat(u"ax", 20000) + u"\nab";
  for (bool jit : {true, false}) {
    limits.allowJit = jit;
    RegExp re = Make(u"a.*?b|c", false, true, true, jit);
    re.SetLimits(limits);
    std::optional<MatchCollection> matches = re.Execute(subject);
    ASSERT_TRUE(matches);
    EXPECT_TRUE(matches->Truncated());
    EXPECT_THAT(Matches(*matches), ElementsAre(Pair(0, u"ab"), Pair(3, u"ab")));
  }
}

// A retried attempt must see what a plain search sees: \\G only where the
// search for the match began, the end of the search at a (*COMMIT) that
// fails.
TEST(RegExpBoundsTest, RetriedAttemptsKeepTheSearchStartAndCommit) {
  struct Case {
    std::u16string pattern, subject;
  } cases[] = {
      {u"(?=(?:a|aa)(?:a|aa)(?:a|aa)c)\\Ga", u"zaaac"},
      {u"(?:a|b)(?:a|b)(?:a|b)(*COMMIT)z|\\$1", u"xx abc aaaaab $1"},
  };
  for (const Case& c : cases) {
    for (bool jit : {true, false}) {
      ExecuteLimits limits;
      limits.allowJit = jit;
      limits.stepsPerAttempt = 4;
      RegExp re = Make(c.pattern, false, false, true, jit);
      re.SetLimits(limits);
      std::optional<MatchCollection> matches = re.Execute(c.subject);
      ASSERT_TRUE(matches);
      EXPECT_FALSE(matches->Truncated());
      EXPECT_EQ(matches->Count(), 0) << std::string(c.pattern.begin(), c.pattern.end());
    }
  }
}

TEST(RegExpBoundsTest, StorageBoundEndsTheCollection) {
  ExecuteLimits limits;
  limits.offsetsPerUnit = 0;
  limits.baseOffsets = 6;  // three matches without groups
  RegExp re = Make(u"a", false, false, true);
  re.SetLimits(limits);
  std::optional<MatchCollection> matches = re.Execute(u"aaaaa");
  ASSERT_TRUE(matches);
  EXPECT_EQ(matches->Count(), 3);
  EXPECT_TRUE(matches->Truncated());
}

// Replace's result bound: a result of exactly the bound is made, one unit
// more fails, whether the last unit comes from an expansion or from the
// text after the last match.
TEST(RegExpBoundsTest, ReplaceFailsPastTheResultBound) {
  struct Case {
    std::u16string_view pattern, subject, replacement;
    std::uint64_t fits;  // the result's length
  } cases[] = {
      {u"a", u"aaaaa", u"bb", 10},
      {u"a", u"abcdefghij", u"", 9},
      {u"b", u"abc", u"$`$'$&", 5},
      {u"x*", u"ab", u"--", 8},
  };
  for (const Case& c : cases) {
    for (std::uint64_t bound : {c.fits, c.fits - 1}) {
      ExecuteLimits limits;
      limits.resultUnitsPerUnit = 0;
      limits.baseResultUnits = bound;
      RegExp re = Make(std::u16string(c.pattern), false, false, true);
      re.SetLimits(limits);
      const std::optional<std::u16string> result = re.Replace(c.subject, c.replacement);
      EXPECT_EQ(result.has_value(), bound == c.fits)
          << std::string(c.subject.begin(), c.subject.end()) << " within " << bound;
      if (result) {
        EXPECT_EQ(result->size(), c.fits);
      }
    }
  }
}

// The text before or after every one of a million matches would make a
// result of half a million million units: Replace fails without asking for
// more than the bound's storage (twice the bound, as a string grows), and a
// result within the bound over the same subject is made.
TEST(RegExpBoundsTest, ReplaceOfManyMatchesStaysWithinItsBound) {
  const std::u16string subject(std::size_t{1} << 20, u'a');
  const ExecuteLimits defaults;
  const std::uint64_t bound =
      std::uint64_t{defaults.resultUnitsPerUnit} * (subject.size() + 1) + defaults.baseResultUnits;
  RegExp re = Make(u"a", false, false, true);
  for (std::u16string_view replacement : {u"$`", u"$'", u"x$`y"}) {
    g_largestAllocation = 0;
    EXPECT_FALSE(re.Replace(subject, replacement).has_value())
        << std::string(replacement.begin(), replacement.end());
    EXPECT_LE(g_largestAllocation.load(), 2 * bound * sizeof(char16_t));
  }
  const std::optional<std::u16string> doubled = re.Replace(subject, u"$&$&");
  ASSERT_TRUE(doubled.has_value());
  EXPECT_EQ(*doubled, std::u16string(2 * subject.size(), u'a'));
}

TEST(RegExpBoundsTest, CatastrophicPatternEndsTruncated) {
  ExecuteLimits limits;
  limits.baseSteps = 1 << 16;
  RegExp re = Make(u"(a|aa)*(b|c)*$", false, false, true);
  re.SetLimits(limits);
  std::optional<MatchCollection> matches = re.Execute(std::u16string(64, u'a') + u"x");
  ASSERT_TRUE(matches);
  EXPECT_TRUE(matches->Truncated());
}

// The failure memo, and the attempts it ends early, may only skip work: a
// pattern with line-scan points gives exactly the matches of the same
// pattern inside a group (which has none). With an allowance of a few steps
// nearly every stretch is searched with the memo, with the default one few.
TEST(RegExpBoundsTest, FailureMemoChangesNoResult) {
  const std::u16string patterns[] = {
      u"<(.*?)/(.*?)>",       u"a.*b.+?c",           u"(.+?)x(.*)y",
      u"<.*?\"(?:.*?)\"",     u"(.*?)b(?=c)(.+)$",   u"^a(.*?)b",
      u"a(.*?)b(.+?)c(.*?)>", u"<.\\/(.*?)x.*?y(.*)", u"a(.*?)[\\s\\S](.*?)c",
      u"a(.*)b(.*?)c(.*?)>",  u"a(.*?)b?(.*?)c",     u"(.*?)b(.*?)c$"};
  const char16_t alphabet[] = u"ab<>/\"xyc\n";
  std::mt19937 random(12345);
  for (const std::u16string& pattern : patterns) {
    ASSERT_FALSE(regexp_internal::LineScanPoints(pattern).empty());
    for (bool multiline : {false, true}) {
      for (std::uint32_t allowance : {4u, ExecuteLimits().stepsPerAttempt}) {
        ExecuteLimits limits;
        limits.stepsPerAttempt = allowance;
        RegExp memo = Make(pattern, false, multiline, true);
        RegExp plain = Make(u"(?:" + pattern + u")", false, multiline, true);
        RegExp interpreted = Make(pattern, false, multiline, true, false);
        memo.SetLimits(limits);
        limits.allowJit = false;
        interpreted.SetLimits(limits);
        for (int round = 0; round < 300; ++round) {
          std::u16string subject(random() % 40, u'a');
          for (char16_t& c : subject) c = alphabet[random() % (sizeof alphabet / 2 - 1)];
          Found expected = Matches(*plain.Execute(subject));
          EXPECT_EQ(Matches(*memo.Execute(subject)), expected)
              << std::string(pattern.begin(), pattern.end());
          EXPECT_EQ(Matches(*interpreted.Execute(subject)), expected)
              << std::string(pattern.begin(), pattern.end());
        }
      }
    }
  }
}

// Once everything after the last lazy group has failed to the end of the
// line, an attempt of a literal chain ends there, instead of first running
// its earlier group to the end of the line as well: it needs about half the
// allowance. The "(?:<)" keeps the same points out of a chain.
TEST(RegExpBoundsTest, AnAttemptOfALiteralChainEndsOnceItCanOnlyFail) {
  // The ">" on the next line keeps the search from ending before it starts.
  const std::u16string line = Repeat(u"<x/", 30000) + u"\n>";
  for (bool jit : {true, false}) {
    // Nothing beyond the first allowance: a start that needs more ends the
    // search.
    auto completes = [&](const std::u16string& pattern, std::uint32_t allowance) {
      ExecuteLimits limits;
      limits.allowJit = jit;
      limits.stepsPerAttempt = allowance;
      limits.stepsPerUnit = 0;
      limits.baseSteps = 0;
      RegExp re = Make(pattern, false, false, true, jit);
      re.SetLimits(limits);
      std::optional<MatchCollection> matches = re.Execute(line);
      return matches && !matches->Truncated() && matches->Count() == 0;
    };
    // The smallest allowance the chain completes with.
    std::uint32_t low = 1;
    std::uint32_t high = 1u << 24;
    ASSERT_TRUE(completes(u"<(.*?)/(.*?)>", high));
    while (low < high) {
      const std::uint32_t mid = low + (high - low) / 2;
      if (completes(u"<(.*?)/(.*?)>", mid)) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    EXPECT_FALSE(completes(u"(?:<)(.*?)/(.*?)>", high + high / 2)) << high;
    EXPECT_TRUE(completes(u"(?:<)(.*?)/(.*?)>", 4 * high)) << high;
  }
}

// Each stretch is tried with the pattern alone first and searched again with
// the counted code when a start needs more than the first allowance. With an
// allowance of a few steps nearly every stretch goes the second way, with a
// large one none does: both must find the same matches and groups.
TEST(RegExpBoundsTest, FirstTryAndRetriedSearchAgree) {
  const std::u16string patterns[] = {u"a(.*?)b",
                                     u"(a|ab)(c|bcd)(d*)",
                                     u"(x)?y|z\\1",
                                     u"^(a+)$",
                                     u"(?=ab)a|b(?!c)",
                                     u"a*",
                                     u"(\\w)\\1",
                                     u"<(.*?)/(.*?)>",
                                     u"(?i)A.B",
                                     u"(?=(?:a|b)(?:a|b)c)\\Ga",
                                     u"\\G(?:a|b)",
                                     u"(?:a|b)(?:a|b)(*COMMIT)c|d",
                                     u"(?:a|b)(?:a|b)(*SKIP)x|b",
                                     u"(?:(a)*+)*?b"};
  const char16_t alphabet[] = u"abcdxyz<>/\n";
  auto describe = [](const MatchCollection& m) {
    std::vector<std::u16string> out;
    for (int i = 0; i < m.Count(); ++i) {
      Match match = *m.Item(i);
      out.push_back(std::u16string(1, static_cast<char16_t>(match.FirstIndex())) + match.Value());
      for (int g = 0; g < match.SubMatchCount(); ++g) {
        out.push_back((match.SubMatchTookPart(g) ? u"+" : u"-") + match.SubMatch(g));
      }
    }
    return out;
  };
  std::mt19937 random(2024);
  for (const std::u16string& pattern : patterns) {
    for (bool jit : {true, false}) {
      RegExp tight = Make(pattern, true, true, true, jit);
      RegExp roomy = Make(pattern, true, true, true, jit);
      ExecuteLimits limits;
      limits.allowJit = jit;
      limits.stepsPerAttempt = 4;
      tight.SetLimits(limits);
      limits.stepsPerAttempt = 1 << 20;
      roomy.SetLimits(limits);
      for (int round = 0; round < 200; ++round) {
        std::u16string subject(random() % 48, u'a');
        for (char16_t& c : subject) c = alphabet[random() % (sizeof alphabet / 2 - 1)];
        std::optional<MatchCollection> a = tight.Execute(subject);
        std::optional<MatchCollection> b = roomy.Execute(subject);
        ASSERT_TRUE(a && b);
        ASSERT_FALSE(a->Truncated() || b->Truncated());
        EXPECT_EQ(describe(*a), describe(*b)) << std::string(pattern.begin(), pattern.end());
      }
    }
  }
}

TEST(PatternShapeTest, FindsLineScanPoints) {
  using regexp_internal::LineScanPoints;
  EXPECT_THAT(LineScanPoints(u"<a href=\"(.*?)\" title=\"(.*?)\">"), ElementsAre(9, 23));
  EXPECT_THAT(LineScanPoints(kResultPattern), ElementsAre(59, 74));
  EXPECT_THAT(LineScanPoints(u"a.*b.+c(?:.*?)d"), ElementsAre(1, 4, 7));
  EXPECT_THAT(LineScanPoints(u"[(.*]x\\(.*"), ElementsAre(8));
  // A POSIX item inside a class is skipped whole; a "[:" that is none is an
  // ordinary character, and the class ends at the first "]".
  EXPECT_THAT(LineScanPoints(u"a.*[[:alpha:]|]b"), ElementsAre(1));
  EXPECT_THAT(LineScanPoints(u"a.*?b[[:x]|c:]"), ElementsAre());
  EXPECT_THAT(LineScanPoints(u"a.*?b[[:x\\]:]|c"), ElementsAre());
  for (std::u16string none : {u"a(.*?)|b", u"(a)(.*?)\\1", u"a.*+b", u"a.*?{2}", u"(.*?)?",
                              u"(?i)a.*", u"(?:a.*b)", u"a(?=.*b)", u"(*LF)a.*", u"a\\Q.*",
                              u"a(?C1).*", u"\\Ga.*", u"a(.*b)", u"(?R).*"}) {
    EXPECT_THAT(LineScanPoints(none), ElementsAre()) << std::string(none.begin(), none.end());
  }
}

TEST(PatternShapeTest, FindsThePointsOfTheLiteralChain) {
  using regexp_internal::LineScanPoints;
  using regexp_internal::LiteralChainPoints;
  const struct {
    std::u16string pattern;
    std::size_t chain;
  } cases[] = {
      {kResultPattern, 2},
      {u"<a(.*?)/(.*?)>", 2},
      {u"(.+?)\\.x(?:.*?)y.*?z(.*)w(.*)", 4},  // the fourth point is greedy
      {u"a.*b(.*?)c", 1},                      // `.*` is greedy
      {u"a(.*)b(.*?)c", 1},
      {u"a(.*?)b?(.*?)c", 1},                  // `b?` is a choice
      {u"a(.*?)[bc](.*?)d", 1},                // a class may take a line feed
      {u"a(.*?)\\s(.*?)d", 1},
      {u"a(.*?)\n(.*?)d", 1},
      {u"\\s*<(.*?)>", 0},
      {u"(?:<)(.*?)/(.*?)>", 0},
      {u"^<(.*?)/(.*?)>", 0},
      {u"a\\b(.*?)/(.*?)>", 0},
  };
  for (const auto& c : cases) {
    const std::vector<std::size_t> points = LineScanPoints(c.pattern);
    ASSERT_FALSE(points.empty()) << std::string(c.pattern.begin(), c.pattern.end());
    EXPECT_EQ(LiteralChainPoints(c.pattern, points), c.chain)
        << std::string(c.pattern.begin(), c.pattern.end());
  }
}

TEST(PatternShapeTest, PreparesTheTextForTheCompiler) {
  using regexp_internal::PreparePattern;
  struct Case {
    std::u16string pattern, text;
  } cases[] = {
      {u"x[]*y", u"x[^\\x00-\\uFFFF]*y"},
      {u"[]]", u"[^\\x00-\\uFFFF]]"},
      {u"[^]", u"[^]"},
      // The compiler passes over \\E and \\Q\\E at the start of a class.
      {u"[\\E]", u"[^\\x00-\\uFFFF]"},
      {u"[\\Q\\E^\\E]", u"[^]"},
      {u"[\\Ea]", u"[\\Ea]"},
      {u"(?xx)[ ]", u"(?xx)[^\\x00-\\uFFFF]"},
      {u"(?x)[ ]", u"(?x)[ ]"},
      {u"\\v[\\v]", u"\\x0B[\\x0B]"},
      {u"\\V[a\\V]", u"[^\\x0B][a\\x00-\\x0A\\x0C-\\uFFFF]"},
      {u"[[:alpha:]\\v]", u"[[:alpha:]\\x0B]"},
      {u"\\\\v", u"\\\\v"},
      {u"\\Q\\v[]\\E\\v", u"\\Q\\v[]\\E\\x0B"},
      {u"[\\Q]\\v\\E]", u"[\\Q]\\v\\E]"},
      {u"(?#[]\\v)[]", u"(?#[]\\v)[^\\x00-\\uFFFF]"},
      {u"(?C\"[]\"\"x\")[]", u"(?C\"[]\"\"x\")[^\\x00-\\uFFFF]"},
      // An extended-mode comment runs to the line feed; without (?x) the
      // "#" is a character and "[" opens a class.
      {u"(?x)#[\n[]", u"(?x)#[\n[^\\x00-\\uFFFF]"},
      {u"(?x-x)#[\n[]", u"(?x-x)#[\n[]"},
      {u"(?x:#[\n)[]", u"(?x:#[\n)[^\\x00-\\uFFFF]"},
      {u"(?x:a)#[\n[]", u"(?x:a)#[\n[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PreparePattern(c.pattern).text, c.text)
        << std::string(c.pattern.begin(), c.pattern.end());
  }
}

TEST(PatternShapeTest, TellsPlainFormsAndTheSearchStart) {
  using regexp_internal::PreparePattern;
  for (std::u16string plain : {std::u16string(kResultPattern), std::u16string(u"a{0,1}b{2}"),
                               std::u16string(u"(a|b)+?[^x]\\d\\w\\s\\b\\x41\\u0041\\."),
                               std::u16string(u"^a*$|x[]*\\v\\V"), std::u16string(u"a{,0}b{x}")}) {
    EXPECT_TRUE(PreparePattern(plain).plain) << std::string(plain.begin(), plain.end());
  }
  for (std::u16string other :
       {u"(?=a)a*a", u"a(?!b)", u"(?<=a)b", u"(?:b|.*){0}a", u"a{0,0}", u"a{00}", u"a*+",
        u"(?:a)++", u"a{1,2}+", u"(?>a)", u"(a)\\1", u"(*COMMIT)a", u"(?i)a", u"\\Ga",
        u"\\Qa\\E", u"(?1)(a)", u"(?<n>a)", u"\\h", u"\\K", u"(?x)a # c"}) {
    EXPECT_FALSE(PreparePattern(other).plain) << std::string(other.begin(), other.end());
  }
  EXPECT_TRUE(PreparePattern(u"a|\\Gb").searchStartMatters);
  EXPECT_FALSE(PreparePattern(u"a|\\\\Gb").searchStartMatters);
}

int g_executeHookCalls = 0;
void CountExecuteHook() { ++g_executeHookCalls; }

TEST(RegExpTest, TheExecuteHookRunsWhileManyMatchesAreCollected) {
  RegExp re;
  re.SetPattern(u"a(b)?");
  re.SetGlobal(true);
  SetExecuteHook(&CountExecuteHook);
  struct Case {
    std::size_t matches;
    int atLeast, atMost;
  } cases[] = {{10, 0, 0}, {10000, 100, 200}};
  for (const Case& c : cases) {
    g_executeHookCalls = 0;
    std::u16string subject;
    for (std::size_t i = 0; i < c.matches; ++i) subject += u"ab-";
    const std::optional<MatchCollection> m = re.Execute(subject);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Count(), static_cast<std::int32_t>(c.matches));
    EXPECT_GE(g_executeHookCalls, c.atLeast) << c.matches;
    EXPECT_LE(g_executeHookCalls, c.atMost) << c.matches;
  }
  SetExecuteHook(nullptr);
  g_executeHookCalls = 0;
  EXPECT_EQ(re.Execute(u"ababab")->Count(), 3);
  EXPECT_EQ(g_executeHookCalls, 0);
}

// A search run from the execute hook (as the window's events may start one)
// leaves the search under way intact, whatever JIT stack it asks for; so do
// the searches after both.
int g_nestedMatches = 0;
void NestedSearchHook() {
  RegExp inner;
  inner.SetPattern(u"(a|b)*c");
  inner.SetGlobal(true);
  ExecuteLimits limits;
  limits.jitStackBytes = std::size_t{1} << (++g_executeHookCalls % 2 == 0 ? 20 : 23);
  inner.SetLimits(limits);
  g_nestedMatches += inner.Execute(u"ababc abc")->Count();
}

TEST(RegExpTest, ASearchFromTheExecuteHookLeavesTheOneUnderWayIntact) {
  RegExp re;
  re.SetPattern(u"(a|b)*c");
  re.SetGlobal(true);
  std::u16string subject;
  for (int i = 0; i < 1000; ++i) subject += u"ababc-";
  g_executeHookCalls = 0;
  g_nestedMatches = 0;
  SetExecuteHook(&NestedSearchHook);
  for (int round = 0; round < 2; ++round) {
    const std::optional<MatchCollection> m = re.Execute(subject);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Count(), 1000);
    EXPECT_EQ(m->Item(999)->SubMatch(0), u"b");
  }
  SetExecuteHook(nullptr);
  EXPECT_GT(g_executeHookCalls, 0);
  EXPECT_EQ(g_nestedMatches, 2 * g_executeHookCalls);
  EXPECT_EQ(re.Execute(subject)->Count(), 1000);
}

}  // namespace
}  // namespace qelvaro::platform

namespace qelvaro::platform {
namespace {

// The flags /proc/self/smaps gives the mapping that holds address a.
std::string MappingFlags(std::uintptr_t a) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(':') > 20) {
      inside = from <= a && a < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

// A subject-sized byte array is advised onto large pages (the kernel marks
// the mapping "hg"); a small one is left alone.
TEST(ByteArrayTest, ALargeArrayIsAdvisedOntoLargePages) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  }
  ByteArray large(std::size_t{16} << 20);
  const auto middle = reinterpret_cast<std::uintptr_t>(large.data()) + large.size() / 2;
  EXPECT_THAT(MappingFlags(middle), ::testing::HasSubstr(" hg")) << "at " << middle;
  ByteArray small(4096);
  EXPECT_THAT(MappingFlags(reinterpret_cast<std::uintptr_t>(small.data())),
              ::testing::Not(::testing::HasSubstr(" hg")));
}

}  // namespace
}  // namespace qelvaro::platform
