/*
 * Measures constraint-based layout of view trees shaped like element trees, using Google
 * Benchmark. The column, textElement and imageElement functions build nested views. screenOf hangs
 * the top column under a 375×667 root and keeps its width constraint in a Screen. The benchmarks
 * time the first layout alone, building plus layout at several sizes, and one long column of
 * texts. A final benchmark lays out once, then alternates the kept width constraint to time
 * relayout.
 */
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/View.h"

#include <benchmark/benchmark.h>

using namespace platform;

namespace {

// A column as element trees build them: a content view holding children stacked
// edge to edge, each a percentage of the column's width.
std::shared_ptr<View> column(const std::vector<std::pair<std::shared_ptr<View>, double>>& children)
{
    // col is the outer view and content the inner one that holds the children.
    auto col = std::make_shared<View>();
    auto content = std::make_shared<View>();
    col->addSubview(content);
    View* c = col.get();
    content->makeConstraints([&](ConstraintMaker& make) {
        // content spans the column's full width and is pinned to its top; the inequalities keep it
        // inside the column.
        make.left().right().equalTo(c);
        make.top().greaterThanOrEqualTo(c);
        make.bottom().lessThanOrEqualTo(c);
        make.top().equalTo(c);
    });
    View* previous = nullptr;
    for (const auto& [child, perWidth] : children) {
        content->addSubview(child);
        child->makeConstraints([&](ConstraintMaker& make) {
            // The width is a fraction of the column itself, not of content. For example, a
            // perWidth of 50 gives half of col's width.
            make.width().equalTo(c).multipliedBy(perWidth / 100.0);
            make.leading().equalTo(content.get());
            // Each child sits under the previous one, and the first sits at content's top.
            make.top().equalTo(previous ? previous->bottomAnchor() : content->topAnchor());
        });
        previous = child.get();
    }
    // Only with children does content's bottom follow the last child; an empty column leaves
    // content with no bottom constraint.
    if (previous)
        content->makeConstraints([&](ConstraintMaker& make) { make.bottom().equalTo(previous->bottomAnchor()); });
    // The column grows to at least the height of its content.
    col->makeConstraints([&](ConstraintMaker& make) { make.bottom().greaterThanOrEqualTo(content.get()); });
    return col;
}

std::shared_ptr<View> textElement(int i)
{
    auto view = std::make_shared<View>();
    auto label = std::make_shared<Label>();
    // With zero lines the label wraps without limit, so its height, and the view's, depends on the
    // width it gets.
    label->setNumberOfLines(0);
    label->setFont(Font::systemFont(15));
    label->setText(QStringLiteral("Element %1: a line of text that wraps on a narrow column").arg(i));
    view->addSubview(label);
    label->makeConstraints([&](ConstraintMaker& make) { make.left().right().top().equalToSuperview(); });
    view->makeConstraints([&](ConstraintMaker& make) { make.height().equalTo(label.get()); });
    return view;
}

std::shared_ptr<View> imageElement(const std::shared_ptr<const Image>& picture)
{
    auto view = std::make_shared<View>();
    view->setClipsToBounds(true);
    auto imageView = std::make_shared<ImageView>(picture);
    imageView->setContentMode(ContentMode::scaleAspectFit);
    view->addSubview(imageView);
    // For the shared 200×100 picture the ratio is 0.5, so the image is half as tall as it is wide.
    const double ratio = picture->size().height / picture->size().width;
    imageView->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().top().equalToSuperview();
        make.height().equalTo(imageView->widthAnchor()).multipliedBy(ratio);
    });
    view->makeConstraints([&](ConstraintMaker& make) {
        // The 20×20 size, at priority 250, yields to the bottom pin at 750, so the view's height
        // follows the image view. The size only settles what stronger constraints leave open.
        make.size().equalTo(Size(20, 20)).priority(250);
        make.bottom().equalTo(imageView.get()).priority(750);
    });
    return view;
}

struct Screen {
    std::shared_ptr<View> root;
    std::shared_ptr<Constraint> width;
};

Screen screenOf(const std::vector<std::pair<std::shared_ptr<View>, double>>& children)
{
    Screen s;
    s.root = std::make_shared<View>(Rect(0, 0, 375, 667));
    auto top = column(children);
    s.root->addSubview(top);
    top->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        // The width constraint is kept so BM_RelayoutAfterWidthChange can change it later.
        s.width = make.width().equalTo(375.0).constraint();
    });
    return s;
}

// `elements` element views: a column of columns of 10 texts and pictures each.
Screen buildScreen(int elements)
{
    // Built once and shared by every image element across all benchmarks.
    static const auto picture = Image::filled(Color::black(), Size(200, 100));
    std::vector<std::pair<std::shared_ptr<View>, double>> groups;
    int n = 0;
    // Elements come in groups of ten, so any remainder is dropped: 305 elements give 30 groups.
    for (int g = 0; g < elements / 10; ++g) {
        std::vector<std::pair<std::shared_ptr<View>, double>> children;
        for (int k = 0; k < 10; ++k, ++n)
            children.emplace_back(k % 2 == 0 ? textElement(n) : imageElement(picture), k % 3 == 0 ? 100 : 50);
        groups.emplace_back(column(children), 100);
    }
    return screenOf(groups);
}

void BM_FirstLayoutOf300Elements(benchmark::State& state)
{
    for (auto _ : state) {
        // Building the screen is excluded from timing.
        state.PauseTiming();
        Screen s = buildScreen(300);
        state.ResumeTiming();
        s.root->layoutIfNeeded();
        // Reading the top column's frame keeps the layout from being optimized away.
        benchmark::DoNotOptimize(s.root->subviews().front()->frame());
        state.PauseTiming();
        // Teardown is paused as well, so only layoutIfNeeded is measured.
        s.root.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLayoutOf300Elements)->Unit(benchmark::kMillisecond);

void BM_BuildAndLayout(benchmark::State& state)
{
    for (auto _ : state) {
        // Here building, layout and destroying the screen at the end of each iteration are all
        // timed.
        Screen s = buildScreen(static_cast<int>(state.range(0)));
        s.root->layoutIfNeeded();
        benchmark::DoNotOptimize(s.root->subviews().front()->frame());
    }
}
BENCHMARK(BM_BuildAndLayout)->Arg(30)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// An info section that lists its texts in one column.
void BM_LongColumnOfTexts(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::pair<std::shared_ptr<View>, double>> texts;
        // The texts go in a single column, each at full width.
        for (int i = 0; i < state.range(0); ++i)
            texts.emplace_back(textElement(i), 100);
        Screen s = screenOf(texts);
        s.root->layoutIfNeeded();
        benchmark::DoNotOptimize(s.root->subviews().front()->frame());
    }
}
BENCHMARK(BM_LongColumnOfTexts)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_RelayoutAfterWidthChange(benchmark::State& state)
{
    Screen s = buildScreen(300);
    // The first layout happens outside the loop, so each iteration measures only a relayout.
    s.root->layoutIfNeeded();
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        // The width alternates on every iteration, starting with 320, so each layout sees a
        // changed width.
        s.width->updateOffset(narrow ? 320 : 375);
        s.root->layoutIfNeeded();
        benchmark::DoNotOptimize(s.root->subviews().front()->frame());
    }
}
BENCHMARK(BM_RelayoutAfterWidthChange)->Unit(benchmark::kMillisecond);

} // namespace
