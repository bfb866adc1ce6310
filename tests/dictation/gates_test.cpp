/*
 * Pins down the small functions around a dictation take: which recordings are dropped, how
 * captured samples become mono floats, and what text, position and JSON the HUD gets. The tests
 * call them directly with literal inputs and share no state, so they can run in any order. Where a
 * test walks a table, the text streamed after the expectation names the failing row.
 */
#include "dictation/gates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dictation/hud.h"
#include "dictation/microphone.h"
#include "dictation/texts.h"
#include "lib/dictation_desktop.h"

namespace {

using namespace std::chrono_literals;
using dictation::TakeVerdict;

std::vector<float> constant(std::size_t count, float value) { return std::vector<float>(count, value); }

TEST(TakeGates, DropShortAndSilentTakesAndKeepTheRest) {
  // The RMS of this take is only about 0.00009 (0.02 / sqrt(48000)), so its peak alone must keep
  // it.
  std::vector<float> one_click = constant(48000, 0.0f);
  one_click[100] = 0.02f;
  // One NaN spreads through the sum of squares, and a NaN compares false with any threshold, so
  // the take cannot count as below it.
  std::vector<float> quiet_with_nan = constant(48000, 0.001f);
  quiet_with_nan[7] = std::numeric_limits<float>::quiet_NaN();
  // Both measures sit just under their limits; the single peak lifts the RMS only to about
  // 0.0029008.
  std::vector<float> quiet_peak = constant(48000, 0.0029f);
  quiet_peak[10] = 0.0149f;
  // The hold and the recorded length are judged separately: 10000 samples at 48 kHz last about
  // 0.208 s and fail despite a 300 ms hold, while 12000 last exactly 0.25 s and pass. The empty
  // take with rate 0 must come out as silent, not too short.
  const struct {
    const char* name;
    std::vector<float> samples;
    std::uint32_t rate;
    std::chrono::nanoseconds held;
    TakeVerdict expected;
  } cases[] = {
      {"a 200 ms tap of speech", constant(48000, 0.5f), 48000, 200ms, TakeVerdict::TooShort},
      {"just under the shortest hold", constant(48000, 0.5f), 48000, 249ms, TakeVerdict::TooShort},
      {"0.3 s held but 10000 samples at 48 kHz", constant(10000, 0.5f), 48000, 300ms, TakeVerdict::TooShort},
      {"exactly a quarter second of samples", constant(12000, 0.5f), 48000, 250ms, TakeVerdict::Keep},
      {"one sample short of a quarter second", constant(11999, 0.5f), 48000, 1s, TakeVerdict::TooShort},
      {"no samples at all", {}, 0, 1s, TakeVerdict::Silent},
      {"peak 0.0149 and RMS 0.0029", quiet_peak, 48000, 1s, TakeVerdict::Silent},
      {"one click of 0.02 in silence", one_click, 48000, 1s, TakeVerdict::Keep},
      {"RMS at the threshold", constant(48000, 0.003f), 48000, 1s, TakeVerdict::Keep},
      {"a NaN makes the RMS NaN: not silent", quiet_with_nan, 48000, 1s, TakeVerdict::Keep},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dictation::judge_take(c.samples, c.rate, c.held), c.expected) << c.name;
  }
}

TEST(TranscriptText, TrimsJoinsWithSingleSpacesAndSkipsEmptySegments) {
  // The middle segment holds an ideographic space, which must be trimmed like ASCII blanks and
  // must not add a second separator. The double space inside the last segment stays, since only
  // the ends are trimmed.
  const std::vector<common::Segment> segments = {
      {0, 1000, "  Hello there ", std::nullopt},
      {1000, 2000, " \u3000 ", std::nullopt},
      {2000, 3000, "\tgeneral  Kenobi\n", std::nullopt},
  };
  EXPECT_EQ(dictation::transcript_text(segments), "Hello there general  Kenobi");
  EXPECT_EQ(dictation::transcript_text({{0, 1, " ", std::nullopt}}), "");
  EXPECT_EQ(dictation::transcript_text({}), "");
}

TEST(HudPreview, CutsAfterSixtyCharactersNotBytes) {
  const std::string sixty(60, 'a');
  EXPECT_EQ(dictation::hud_preview(sixty), sixty);
  const std::string seventy(70, 'b');
  EXPECT_EQ(dictation::hud_preview(seventy), std::string(60, 'b') + "...");
  std::string accented;
  // Each accented letter takes two bytes in UTF-8, so a cut at 60 bytes would keep just 30 of
  // them.
  for (int i = 0; i < 61; ++i) accented += "é";
  std::string expected;
  for (int i = 0; i < 60; ++i) expected += "é";
  EXPECT_EQ(dictation::hud_preview(accented), expected + "...");
  EXPECT_EQ(dictation::hud_preview(""), "");
}

TEST(CaptureConversion, AveragesFramesAndConvertsEachFormat) {
  dictation::TakeSamples take;
  // The frames give (0.2 + 0.4) / 2 = 0.3 and (-1 + 1) / 2 = 0. The short one is divided by the
  // one sample it has; dividing by the channel count would give 0.25.
  const float stereo[] = {0.2f, 0.4f, -1.0f, 1.0f, 0.5f};  // 5 samples, 2 channels: the last frame is short
  dictation::push_f32(stereo, 5, 2, take);
  ASSERT_EQ(take.samples.size(), 3u);
  EXPECT_FLOAT_EQ(take.samples[0], 0.3f);
  EXPECT_FLOAT_EQ(take.samples[1], 0.0f);
  EXPECT_FLOAT_EQ(take.samples[2], 0.5f);

  take.samples.clear();
  // Dividing by 32767 makes the positive end exactly 1 and lets the negative end reach about
  // -1.00003.
  const std::int16_t signed_samples[] = {-32768, 32767, 0};
  dictation::push_i16(signed_samples, 3, 0, take);  // a device reporting 0 channels counts as mono
  ASSERT_EQ(take.samples.size(), 3u);
  EXPECT_FLOAT_EQ(take.samples[0], -32768.0f / 32767.0f);  // not clamped here
  EXPECT_FLOAT_EQ(take.samples[1], 1.0f);
  EXPECT_FLOAT_EQ(take.samples[2], 0.0f);

  take.samples.clear();
  // The range 0 to 65535 maps onto -1 to 1, so 32768 gives 2 * 32768 / 65535 - 1, about 0.0000153,
  // and no input gives exactly zero. That subtraction loses relative precision, hence the absolute
  // tolerance.
  const std::uint16_t unsigned_samples[] = {0, 65535, 32768};
  dictation::push_u16(unsigned_samples, 3, 1, take);
  ASSERT_EQ(take.samples.size(), 3u);
  EXPECT_FLOAT_EQ(take.samples[0], -1.0f);
  EXPECT_FLOAT_EQ(take.samples[1], 1.0f);
  EXPECT_NEAR(take.samples[2], 0.0000153f, 1e-6);
}

TEST(HudPlacement, CentresAboveTheBottomOfTheMonitorInLogicalPoints) {
  // Rows hold x, y, width, height and scale. The size is divided by the scale first: 3024 x 1964
  // at 2.0 is 1512 x 982, which gives x = (1512 - 280) / 2 = 616 and y = 982 - 124 = 858. The
  // monitor's own origin is then added, as in 1920 + 500 = 2420.
  const struct {
    lib::MonitorGeometry monitor;
    lib::LogicalPoint expected;
  } cases[] = {
      {{0, 0, 1920, 1080, 1.0}, {820, 956}},     {{0, 0, 3024, 1964, 2.0}, {616, 858}},
      {{0, 0, 2562, 1600, 2.0}, {501, 676}},  // x = 500.5 rounds away from zero
      {{1920, 0, 1280, 1024, 1.0}, {2420, 900}}, {{-1281, 0, 1281, 800, 1.0}, {-781, 676}},  // -780.5: away from zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lib::hud_position(c.monitor), c.expected) << c.monitor.x << "," << c.monitor.width;
  }
}

TEST(HudTexts, FollowThePrimaryLanguageTagExactly) {
  using dictation::HudText;
  // The part before the first hyphen is matched whole and case-sensitively, so "es-419" finds
  // Spanish while "PL", "pol" and "pl_PL" fall back to English.
  const struct {
    const char* language;
    const char* unavailable;
  } cases[] = {
      {"pl", "Mikrofon jest niedostępny"},  {"pl-PL", "Mikrofon jest niedostępny"}, {"PL", "Microphone unavailable"},
      {"pol", "Microphone unavailable"},    {"pl_PL", "Microphone unavailable"},    {"pt", "Microphone unavailable"},
      {"", "Microphone unavailable"},       {"es-419", "Micrófono no disponible"},  {"de", "Mikrofon nicht verfügbar"},
      {"nl", "Microfoon niet beschikbaar"}, {"fr", "Micro indisponible"},           {"en-GB", "Microphone unavailable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dictation::hud_text(HudText::MicrophoneUnavailable, c.language), c.unavailable) << c.language;
  }
  EXPECT_EQ(dictation::hud_text(HudText::DictationFailed, "fr"), "La dictée a échoué");
  EXPECT_EQ(dictation::hud_text(HudText::MicrophoneDenied, "fr"), "Pas d'accès au micro");
  EXPECT_EQ(dictation::hud_text(HudText::MicrophoneReady, "de"), "Mikrofonzugriff gewährt. Shortcut erneut halten.");
  EXPECT_EQ(dictation::hud_text(HudText::MicrophoneReady, "x"), "Microphone access granted. Hold the shortcut again.");
}

TEST(HudState, JsonCarriesTheKindFirstAndOnlyItsOwnKey) {
  using dictation::HudState;
  // Whole strings are compared, so a changed key order or an extra empty key fails too.
  EXPECT_EQ(common::dump_compact(dictation::hud_state_json(HudState::hidden())), R"({"kind":"hidden"})");
  EXPECT_EQ(common::dump_compact(dictation::hud_state_json(HudState::recording())), R"({"kind":"recording"})");
  EXPECT_EQ(common::dump_compact(dictation::hud_state_json(HudState::transcribing())), R"({"kind":"transcribing"})");
  EXPECT_EQ(common::dump_compact(dictation::hud_state_json(HudState::done("hi"))), R"({"kind":"done","preview":"hi"})");
  EXPECT_EQ(common::dump_compact(dictation::hud_state_json(HudState::error("no"))),
            R"({"kind":"error","message":"no"})");
}

}  // namespace
