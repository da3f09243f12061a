// Text drawing beside its yardstick: one page of 400 characters (kanji and kana, 28 px, shadow
// on) laid out and drawn into a 1280 x 720 text layer, beside FreeType rasterising the same
// glyphs without layout or cache; and the cost of revealing that page at 20 ms per character
// with frames at 60 Hz, as a share of one core. Ratios from the medians of repeated runs follow
// the benchmark output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "RatioMain.h"
#include "platform/Font.h"
#include "platform/Platform.h"
#include "text/TextLayer.h"

namespace {

constexpr int PAGE_CHARS = 400;
constexpr double CHAR_MS = 20.0;
constexpr double FRAME_MS = 1000.0 / 60.0;

const char16_t kSource[] =
    u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
    u"ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。しかもあとで"
    u"聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。";

std::u16string PageText() {
    std::u16string page;
    const std::u16string src(kSource);
    while (page.size() < size_t(PAGE_CHARS)) page += src;
    page.resize(PAGE_CHARS);
    return page;
}

struct Page {
    TextFont font;
    TextLayer layer;
    CGImage target;
    std::vector<std::string> chars;  // CP932, one character each
    std::u16string wide;

    explicit Page(bool reveal) {
        font.face = OpenFont(Utf8ToCp932("ＭＳ ゴシック"), 28, 0, 400);
        font.shadowX = 2;
        font.shadowY = 2;
        font.shadowPercent = 60;
        font.shadowColor = ColorBGR{20, 20, 20};
        ConstructTextLayer(&layer);
        SetupTextLayer(&layer, 1280, 720, 36, true);
        SetBakLogTextLimitLR(&layer, 40, 1240);
        if (reveal) SetMsgWndPartVisible(&layer, true);
        CreateCGImage(&target, 1280, 720, true);
        wide = PageText();
        for (char16_t c : wide) chars.push_back(Utf16ToCp932(std::u16string(1, c)));
    }
    void Draw() {
        ResetTextLayer(&layer, &target);
        layer.cursorX = layer.leftLimit;
        for (const std::string& c : chars) {
            DrawTextChar(&layer, &target, font, ColorBGR{255, 255, 255}, false, c, nullptr, true);
        }
    }
};

void BM_DrawTextPage(benchmark::State& st) {
    Page page(false);
    page.Draw();  // the glyph cache is warm, as it is from the second page of a game on
    for (auto _ : st) {
        page.Draw();
        benchmark::DoNotOptimize(page.target.mask);
    }
    st.SetItemsProcessed(st.iterations() * PAGE_CHARS);
}
BENCHMARK(BM_DrawTextPage)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_FreeTypeGlyphs(benchmark::State& st) {
    Page page(false);
    for (auto _ : st) benchmark::DoNotOptimize(page.font.face->RasterizeUncached(page.wide));
    st.SetItemsProcessed(st.iterations() * PAGE_CHARS);
}
BENCHMARK(BM_FreeTypeGlyphs)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The reveal of one page as the message command runs it: one character every 20 ms, one reveal
// step per 60 Hz frame (the characters' own steps included), the pipeline drained at the end.
void BM_RevealTextPage(benchmark::State& st) {
    Page page(true);
    page.Draw();
    const int frames = int(PAGE_CHARS * CHAR_MS / FRAME_MS);
    for (auto _ : st) {
        ResetTextLayer(&page.layer, &page.target);
        page.layer.cursorX = page.layer.leftLimit;
        size_t next = 0;
        for (int f = 0; f < frames; ++f) {
            const double now = f * FRAME_MS;
            while (next < page.chars.size() && next * CHAR_MS <= now) {
                DrawTextChar(&page.layer, &page.target, page.font, ColorBGR{255, 255, 255}, false, page.chars[next],
                             nullptr, true);
                ++next;
            }
            ApplyTextReveal(&page.layer, &page.target);
        }
        while (HasPendingTextReveal(page.layer)) ApplyTextReveal(&page.layer, &page.target);
        benchmark::DoNotOptimize(page.target.mask);
    }
}
BENCHMARK(BM_RevealTextPage)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const double ns = r.GetAdjustedRealTime() * bench::NanosecondsPer(r.time_unit);
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") median_[name] = ns;
            else if (r.run_type == Run::RT_Iteration && !median_.count(name)) last_[name] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        auto get = [this](const char* n) {
            auto m = median_.find(n);
            if (m != median_.end()) return m->second;
            auto l = last_.find(n);
            return l != last_.end() ? l->second : 0.0;
        };
        const double page = get("BM_DrawTextPage"), bare = get("BM_FreeTypeGlyphs"), reveal = get("BM_RevealTextPage");
        std::printf("\nRatios (medians; our time / yardstick time)\n");
        if (page > 0 && bare > 0) {
            std::printf("  %-22s / %-20s = %6.3f goal <= 0.5\n", "BM_DrawTextPage", "BM_FreeTypeGlyphs", page / bare);
        }
        if (reveal > 0) {
            // The page is revealed over 400 x 20 ms of real time.
            const double share = reveal / (PAGE_CHARS * CHAR_MS * 1e6) * 100.0;
            std::printf("  reveal at 20 ms per character, 60 Hz frames: %.3f %% of one core (goal < 5 %%)\n", share);
        }
    }

private:
    std::map<std::string, double> median_, last_;
};

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksAndPrintRatios<RatioReporter>(argc, argv); }
