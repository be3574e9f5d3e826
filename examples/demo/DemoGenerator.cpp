// Writes the demo bundle: DIR/PlovantaData with the app file, the section
// names and ids, the text store, pictures, the configuration, a collection
// database, an unpacked web archive and a news feed.
//
//   demo_generator DIR

#include "Model/Collection/CollectionTypes.h"
#include "support/AppWriter.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/DataViewWriter.h"
#include "support/ImageMapWriter.h"
#include "support/MapWriter.h"
#include "support/MenuWriter.h"
#include "support/TextStoreWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>

using namespace testsupport;

namespace {

// Shading table positions.
enum Shade {
    // Each value is a position in the shading table built by shadings(). Elements, sections and
    // styles below refer to colours by these numbers, so reordering the enum changes every colour
    // that uses them.
    clear = 0,
    white = 1,
    brand = 2,
    ink = 3,
    paper = 4,
    sky = 5,   // gradient, top to bottom
    accent = 6,
    pressed = 7,
    // shadingCount follows the last real entry and sizes the table, so a new shading must go
    // before it.
    shadingCount
};

std::vector<ShadingFixture> shadings()
{
    // The table is sized from shadingCount and filled by enum value, so each entry lands at the
    // position its name stands for, whatever order the assignments run in. The clear slot keeps a
    // default-constructed fixture.
    std::vector<ShadingFixture> s(shadingCount);
    s[clear] = {};
    s[white] = ShadingFixture::solid(QColor(255, 255, 255));
    s[brand] = ShadingFixture::solid(QColor(0x1f, 0x6f, 0xb2));
    s[ink] = ShadingFixture::solid(QColor(0x22, 0x2b, 0x33));
    s[paper] = ShadingFixture::solid(QColor(0xf3, 0xf1, 0xec));
    // The sky gradient runs between the brand blue and a lighter blue.
    s[sky] = ShadingFixture::gradient(2, QColor(0x1f, 0x6f, 0xb2), QColor(0x8e, 0xc5, 0xe8));
    s[accent] = ShadingFixture::solid(QColor(0xe8, 0x7a, 0x2d));
    s[pressed] = ShadingFixture::solid(QColor(0x15, 0x4c, 0x7a));
    return s;
}

// Section table positions; the menu opens one section of every kind with a record.
enum SectionIndex {
    // The values double as the section ids that openSection passes and as the indexes of
    // sectionRecords() and sectionNames, so all three must keep this order.
    splash = 0,
    mainMenu,
    about,
    guide,
    grid,
    strip,
    events,
    news,
    catalogue,
    shop,
    places,
    tour,
    camera,
    film,
    nearby,
    agenda,
    makers,
    // sectionCount sizes sectionNames, the record table, and the name and id files that
    // writeBundle writes.
    sectionCount
};

// One title per SectionIndex entry, in the same order. writeBundle writes them to section.title,
// and the home, grid and strip menus use them as option labels.
const char* const sectionNames[sectionCount] = {
    "Welcome", "Home", "About", "Guide", "Gallery menu", "Quick links", "Events",
    "News", "Catalogue", "Shop", "Places", "Town map", "Camera", "Film",
    "Nearby", "Agenda", "Makers",
};

// Resource table positions.
enum Resource {
    // These are positions in the table resources() builds, which must list its resources in
    // exactly this order: welcomeText is 0, and firstProductImage is 13, so the six product images
    // take 13 to 18. Later resources such as spots are found by name through resourcePosition
    // instead.
    welcomeText = 0,
    aboutText,
    footerText,
    barHomeText,
    barShopText,
    barBackText,
    logoImage,
    townImage,
    headlineFont,
    guideArchive,
    products,
    newsFeed,
    introVideo,
    firstProductImage,
    // productImageCount is a count, not a position. It sets how many product pictures are
    // registered, drawn and named by the product records.
    productImageCount = 6,
};

// This name is used both for the collection resource and for its database file, products.db, which
// writeBundle writes.
const QString collectionName = QStringLiteral("products");

// The day the bundle is written: calendars in the demo hold days around it.
QDate today() { return QDate::currentDate(); }
// There are four categories and nine market-day offsets, so this gives nine products per category
// and four products per market day.
constexpr int productCount = 36;

// The section id travels as decimal text, so openSection(shop) gives the action {1, "9"}.
ActionFixture openSection(int index) { return {1, QString::number(index)}; }

// Every element starts from this header. It holds a width in percent of the parent, a background
// shading position and an optional action, plus the content settings that all elements here share.
ElementHeaderFixture header(int perWidth = 100, int background = clear, ActionFixture action = {})
{
    ElementHeaderFixture h;
    h.perWidth = perWidth;
    h.backgroundShading = background;
    h.action = action;
    h.contentHorizontal = 1;
    h.contentVertical = 1;
    return h;
}

// The text comes from a named text resource. The bold colour equals the regular one, so bold runs
// keep the same colour. The background shading lets buttons such as addToCart fill their cell with
// colour.
ElementChild text(const QString& resource, int colour = ink, ActionFixture action = {}, int background = clear)
{
    TextElementFixture t;
    t.header = header(100, background, action);
    t.ref = resource;
    t.fontShading = colour;
    t.fontBoldShading = colour;
    t.fontSize = QStringLiteral("16");
    return child(t);
}

// A text bound to a field of the current record.
ElementChild field(const QString& name, int colour = ink)
{
    TextElementFixture t;
    t.header = header();
    // Source type 3 makes ref a field name of the record rather than a resource name. fieldImage
    // sets the same source type for pictures.
    t.sourceType = 3;
    t.ref = name;
    t.fontShading = colour;
    t.fontBoldShading = colour;
    return child(t);
}

ElementChild image(const QString& resource, int perWidth = 100, ActionFixture action = {})
{
    ImageElementFixture i;
    i.header = header(perWidth, clear, action);
    i.ref = resource;
    return child(i);
}

// The product records store resource names such as product3 in their photo field, so this picture
// resolves through the image resources.
ElementChild fieldImage(const QString& name, int perWidth)
{
    ImageElementFixture i;
    i.header = header(perWidth);
    i.sourceType = 3;
    i.ref = name;
    return child(i);
}

// A thin rule that separates rows and blocks; style 1 is the only line style used here.
ElementChild line() { return child(LineElementFixture{.header = header(), .style = 1}); }

// The frame shared by most sections: a paper background, a white title of size 18, and the top and
// bottom bars attached by name. Pass false to leave out both bars, as the camera section does.
SectionFixture common(const QString& title, bool withBars = true)
{
    SectionFixture s;
    s.background = paper;
    s.header = HeaderFixture{.titleType = 2, .title = title, .fontSize = 18, .titleColor = white};
    if (withBars)
        s.bars = {{QStringLiteral("top"), 0}, {QStringLiteral("bottom"), 2}};
    return s;
}

// Builds the named bars that common() and the data views attach by name. A name used elsewhere
// must match one built here exactly.
std::vector<BarFixture> bars()
{
    BarFixture top;
    top.name = QStringLiteral("top");
    top.column.header = header(100, sky);
    // The logo takes 30 percent of the sky-shaded top bar and opens the home menu when tapped.
    top.column.children = {image(QStringLiteral("logo"), 30, openSection(mainMenu))};

    RowFixture row;
    row.header = header(100, brand);
    // Three cells of 33 percent each, labelled from the barHome, barShop and barBack text
    // resources. The structured binding copies each label and action out of the pair list.
    for (auto [label, action] : {std::pair{QStringLiteral("barHome"), openSection(mainMenu)},
                                 std::pair{QStringLiteral("barShop"), openSection(shop)},
                                 std::pair{QStringLiteral("barBack"), ActionFixture{3, {}}}}) {
        ColumnFixture cell;
        cell.header = header(33, brand, action);
        // The action is set on both the cell and its label, so a tap on either part of the cell
        // carries it.
        cell.children = {text(label, white, action)};
        row.columns.push_back(cell);
    }
    BarFixture bottom;
    bottom.name = QStringLiteral("bottom");
    bottom.column.children = {child(row)};

    BarFixture cartBar;
    cartBar.name = QStringLiteral("cartBar");
    // The same action code sits on the bar's column and on its label. cartBar and checkoutBar
    // differ only in name, label and code.
    cartBar.column.header = header(100, accent, {22, {}});
    cartBar.column.children = {text(QStringLiteral("cartLabel"), white, {22, {}}, accent)};
    BarFixture checkoutBar;
    checkoutBar.name = QStringLiteral("checkoutBar");
    checkoutBar.column.header = header(100, accent, {23, {}});
    checkoutBar.column.children = {text(QStringLiteral("checkoutLabel"), white, {23, {}}, accent)};
    BarFixture toMap;
    toMap.name = QStringLiteral("toMap");
    toMap.column.header = header(100, accent);
    // The argument map matches the id of mapView(). This bar is attached to the catalogue list,
    // whose section also holds that map view.
    toMap.column.children = {text(QStringLiteral("barMap"), white, ActionFixture{13, QStringLiteral("map")})};
    return {top, bottom, cartBar, checkoutBar, toMap};
}

// Rows for the catalogue and shop lists. A 30 percent photo column sits beside a 70 percent column
// of name, price in brand blue and category in orange, with a rule under each row. Tapping a row
// runs action 13 with detail, the id that detailView() gives.
DataViewFixture listView()
{
    DataViewFixture list;
    list.type = 0;
    list.id = QStringLiteral("list");
    RowFixture row;
    row.header = header(100, white, ActionFixture{13, QStringLiteral("detail")});
    ColumnFixture picture{.header = header(30)};
    picture.children = {fieldImage(QStringLiteral("photo"), 100)};
    ColumnFixture words{.header = header(70)};
    words.children = {field(QStringLiteral("name")), field(QStringLiteral("price"), brand),
                      field(QStringLiteral("category"), accent)};
    row.columns = {picture, words};
    list.container.children = {child(row), line()};
    return list;
}

// The market days of the products on a calendar; a row opens the product.
DataViewFixture calendarView()
{
    // Type 2 with field set to market ties this calendar to the dateset field of
    // productDatabase(), whose days each record lists through db.dates.
    DataViewFixture calendar;
    calendar.type = 2;
    calendar.id = QStringLiteral("calendar");
    calendar.field = QStringLiteral("market");
    RowFixture row;
    row.header = header(100, white, ActionFixture{13, QStringLiteral("detail")});
    ColumnFixture picture{.header = header(20)};
    picture.children = {fieldImage(QStringLiteral("photo"), 100)};
    ColumnFixture words{.header = header(80)};
    words.children = {field(QStringLiteral("name")), field(QStringLiteral("category"), accent)};
    row.columns = {picture, words};
    calendar.container.children = {child(row)};
    return calendar;
}

// One record's page: photo, name, description and price. withCheckout adds the add-to-cart button
// and a checkout element for the shop. opensGallery is only read when withCheckout is false, so a
// shop detail never opens the gallery.
DataViewFixture detailView(bool withCheckout, bool opensGallery = false)
{
    DataViewFixture detail;
    detail.type = 1;
    detail.id = QStringLiteral("detail");
    detail.container.children = {fieldImage(QStringLiteral("photo"), 100), field(QStringLiteral("name")),
                                 field(QStringLiteral("description")), field(QStringLiteral("price"), brand)};
    if (withCheckout) {
        // The add-to-cart text carries action 20 with the argument 1, on an orange background.
        detail.container.children.push_back(
            text(QStringLiteral("addToCart"), white, ActionFixture{20, QStringLiteral("1")}, accent));
        detail.container.children.push_back(child(CheckoutElementFixture{.header = header(100, clear, {23, {}})}));
    } else if (opensGallery) {
        // The picture opens the catalogue's gallery on this product.
        detail.container.children.front() = child(ImageElementFixture{
            .header = header(100, clear, ActionFixture{13, QStringLiteral("gallery")}), .sourceType = 3,
            .ref = QStringLiteral("photo")});
    }
    return detail;
}

// The catalogue's makers around the user: a tile per place, opening its detail.
DataViewFixture aroundView()
{
    DataViewFixture around;
    // locationField names the place field, which productDatabase() stores as place_lat and
    // place_lng in millionths of a degree.
    around.type = 5;
    around.id = QStringLiteral("around");
    around.locationField = QStringLiteral("place");
    around.container.header = header(100, clear, ActionFixture{13, QStringLiteral("detail")});
    around.container.children = {field(QStringLiteral("name")), field(QStringLiteral("category"), accent)};
    return around;
}

// The catalogue's pictures, one product a page.
DataViewFixture galleryView()
{
    DataViewFixture gallery;
    gallery.type = 6;
    gallery.id = QStringLiteral("gallery");
    // Only the picture is configured here. It is bound to the photo field, like the list and
    // detail photos.
    gallery.image = ImageElementFixture{.header = header(), .sourceType = 3, .ref = QStringLiteral("photo")};
    return gallery;
}

// The shop's cart: what is in it, one unit less per tap, and the way to pay.
DataViewFixture cartView()
{
    DataViewFixture cart;
    cart.type = 0;
    cart.id = QStringLiteral("cart");
    // The checkout bar is attached to the cart view alone, with the same number 2 that common()
    // gives the bottom bar.
    cart.bars = {{QStringLiteral("checkoutBar"), 2}};
    RowFixture row;
    row.header = header(100, white);
    ColumnFixture words{.header = header(60)};
    words.children = {field(QStringLiteral("name")), field(QStringLiteral("price"), brand)};
    ColumnFixture amounts{.header = header(20)};
    // amount and subtotal are the product fields that productDatabase() fills for the two products
    // already in the cart.
    amounts.children = {field(QStringLiteral("amount")), field(QStringLiteral("subtotal"), brand)};
    ColumnFixture remove{.header = header(20)};
    // Each row's remove text carries action 21 with no argument.
    remove.children = {text(QStringLiteral("removeOne"), accent, ActionFixture{21, {}})};
    row.columns = {words, amounts, remove};
    cart.container.children = {child(row), line()};
    return cart;
}

// A one-record page for the shop's payment results. It shows the given text and a button carrying
// the same action 22 as the cart bar.
DataViewFixture message(const QString& id, const QString& textResource)
{
    DataViewFixture view;
    view.type = 1;
    view.id = id;
    view.container.children = {text(textResource, ink), text(QStringLiteral("cartLabel"), white, {22, {}}, brand)};
    return view;
}

// The news feed ships in the data folder, so the section reads it offline.
QString newsFeedUrl;

// The catalogue's makers on a map; a pin's callout names one and opens its details.
DataViewFixture mapView()
{
    DataViewFixture map;
    map.type = 3;
    map.id = QStringLiteral("map");
    map.locationField = QStringLiteral("place");
    // Centred on the same point as the places section. The pins come from the place field of each
    // product record.
    map.lat0 = 40.4168f;
    map.long0 = -3.7038f;
    map.container.header = header(100, clear, ActionFixture{13, QStringLiteral("detail")});
    map.container.children = {field(QStringLiteral("name")), field(QStringLiteral("price"), brand),
                              field(QStringLiteral("category"), accent)};
    return map;
}

// Declared ahead so that resourcePosition, which runs while section records are built, can call it
// before its definition below.
std::vector<ResourceFixture> resources();

// A resource's position in the table, found by name, so that resources others
// append keep every position right.
int resourcePosition(const QString& name)
{
    // Builds the whole table on each call and scans it in order; a missing name gives -1. For
    // spots the scan stops at 25, after the nineteen entries up to the last product image and the
    // six shop texts.
    const auto table = resources();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name)
            return int(i);
    return -1;
}

std::vector<SectionRecord> sectionRecords()
{
    // Sized to sectionCount and filled by SectionIndex, so each record's position is its section
    // id whatever order the blocks below run in.
    std::vector<SectionRecord> records(sectionCount);

    InfoSectionFixture welcome;
    welcome.section.background = sky;
    // demoApp makes this splash the start section. It carries no title or bars, and its 2500 ms
    // timer has openSection(mainMenu) as its action.
    welcome.section.timerMilliseconds = 2500;
    welcome.section.timerAction = openSection(mainMenu);
    ImageElementFixture logo;
    logo.header = header(60);
    logo.header.parentHorizontal = 1; // centred, over its centred caption
    logo.ref = QStringLiteral("logo");
    welcome.body.children = {child(logo), text(QStringLiteral("welcome"), white)};
    records[splash] = record(welcome);

    MenuSectionFixture home;
    home.menuType = 1; // list
    home.section = common(QStringLiteral("Home"));
    // Lists every section from about to the last one, fifteen options, so the splash and the home
    // menu itself are left out. Each option uses the white and pressed shadings.
    for (int i = about; i < sectionCount; ++i)
        home.options.push_back({QString::fromUtf8(sectionNames[i]), openSection(i), white, pressed});
    records[mainMenu] = record(home);

    InfoSectionFixture aboutUs;
    aboutUs.section = common(QStringLiteral("About"));
    RowFixture twoColumns;
    ColumnFixture left{.header = header(40)};
    left.children = {image(QStringLiteral("logo"))};
    ColumnFixture right{.header = header(60)};
    right.children = {text(QStringLiteral("about"))};
    twoColumns.columns = {left, right};
    aboutUs.body.children = {child(twoColumns), line(), text(QStringLiteral("footer"), brand)};
    records[about] = record(aboutUs);

    WebSectionFixture web;
    web.section = common(QStringLiteral("Guide"));
    // The name carries the guide resource's name after a leading @. That resource is registered
    // with Guide.zip, and writeBundle puts the unpacked page and style under PlovantaData/guide.
    web.resourceName = QStringLiteral("@guide");
    web.javascript = 1;
    records[guide] = record(web);

    MenuSectionFixture gridMenu;
    gridMenu.menuType = 0; // basic
    gridMenu.section = common(QStringLiteral("Gallery menu"));
    // Four options in brand blue: About, Catalogue, Shop and Town map.
    for (int i : {about, catalogue, shop, tour})
        gridMenu.options.push_back({QString::fromUtf8(sectionNames[i]), openSection(i), brand, pressed});
    records[grid] = record(gridMenu);

    MenuSectionFixture stripMenu;
    stripMenu.menuType = 3; // horizontal
    stripMenu.section = common(QStringLiteral("Quick links"));
    for (int i : {news, events, places})
        stripMenu.options.push_back({QString::fromUtf8(sectionNames[i]), openSection(i), accent, pressed});
    records[strip] = record(stripMenu);

    // This month and the next, so that the calendar shows days that are still to come.
    CalendarSectionFixture calendar;
    calendar.section = common(QStringLiteral("Events"));
    // addDays(1 - day) steps back to the first of the current month; on the 17th it adds -16.
    // Years are stored as an offset from 2000.
    const QDate thisMonth = today().addDays(1 - today().day());
    for (int day : {3, 11, 19, 27})
        calendar.days.push_back({day, thisMonth.month(), thisMonth.year() - 2000, openSection(about)});
    const QDate nextMonth = thisMonth.addMonths(1);
    for (int day : {4, 18, 25})
        calendar.days.push_back({day, nextMonth.month(), nextMonth.year() - 2000, openSection(guide)});
    records[events] = record(calendar);

    FeedSectionFixture feed;
    feed.section = common(QStringLiteral("News"));
    // Titles in the headline font and ink, dates in brand blue; a touched row turns pressed blue with white text.
    const char feedStyle[] = {char(headlineFont), char(ink), char(0xff), char(brand), char(pressed), char(white)};
    feed.section.styleEntries = QByteArray(feedStyle, sizeof feedStyle);
    // newsFeedUrl must already be set by writeBundle, or the feed gets an empty address.
    feed.url = newsFeedUrl;
    feed.placeholder = QStringLiteral("No news yet");
    feed.loading = QStringLiteral("Loading…");
    records[news] = record(feed);

    DataViewSectionFixture list;
    list.section = common(QStringLiteral("Catalogue"));
    // The collection is given as a resource position. products is 10, the type 7 entry named by
    // collectionName.
    list.collection = products;
    list.orderField = QStringLiteral("name");
    list.sort = 1; // ascending: an order field needs a direction
    DataViewFixture catalogueList = listView();
    catalogueList.bars = {{QStringLiteral("toMap"), 0}};
    // The list comes first, followed by the detail that opens the gallery, then the gallery, then
    // the map that the toMap bar targets.
    list.dataViews = {catalogueList, detailView(false, true), galleryView(), mapView()};
    records[catalogue] = record(list);

    DataViewSectionFixture makersMap;
    makersMap.section = common(QStringLiteral("Makers"));
    makersMap.collection = products;
    // The same products, shown on the map with a plain detail page behind each pin; no order field
    // is set.
    makersMap.dataViews = {mapView(), detailView(false)};
    records[makers] = record(makersMap);

    ShopSectionFixture store;
    store.dataView.section = common(QStringLiteral("Shop"));
    store.dataView.collection = products;
    // Sorted by price rather than name. The first data view is the list with cartBar attached.
    store.dataView.orderField = QStringLiteral("price");
    store.dataView.sort = 1; // ascending: an order field needs a direction
    DataViewFixture shopList = listView();
    shopList.bars = {{QStringLiteral("cartBar"), 0}};
    // transaction_OK and transaction_KO are the ids of the two payment result pages.
    store.dataView.dataViews = {shopList, detailView(true), cartView(),
                                message(QStringLiteral("transaction_OK"), QStringLiteral("paidText")),
                                message(QStringLiteral("transaction_KO"), QStringLiteral("cancelledText"))};
    store.currency = QStringLiteral("EUR");
    records[shop] = record(store);

    OnlineMapSectionFixture map;
    map.section = common(QStringLiteral("Places"));
    map.lat0 = 40.4168f;
    map.long0 = -3.7038f;
    // The block's collection is looked up by name and comes out as position 25, since there is no
    // enum entry for it. Its six items are the six records of spotsDatabase(), and each opens the
    // catalogue.
    OnlineMapBlockFixture block{.collection = resourcePosition(QStringLiteral("spots"))};
    for (int i = 0; i < 6; ++i)
        block.places.push_back({.item = i, .action = openSection(catalogue)});
    map.blocks = {block};
    // Six nodes in latitude and longitude. The routes below refer to them by index: the first runs
    // through nodes 0, 1 and 2, the second through 3, 4, 0 and 5.
    map.nodes = {{40.4168f, -3.7038f}, {40.4180f, -3.7100f}, {40.4200f, -3.7050f},
                 {40.4110f, -3.7210f}, {40.4155f, -3.7075f}, {40.4153f, -3.6845f}};
    map.routes = {{.style = 1, .shading = accent, .steps = {{.node = 0}, {.node = 1}, {.node = 2, .stop = 1}}},
                  {.style = 1, .shading = brand,
                   .steps = {{.node = 3, .style = 3}, {.node = 4, .style = 1}, {.node = 0, .style = 1}, {.node = 5, .style = 2}}}};
    records[places] = record(map);

    ImageMapSectionFixture town;
    town.section = common(QStringLiteral("Town map"));
    // The image is the town resource at position 7, the 800 by 700 picture drawn by townPicture().
    town.image = townImage;
    town.width = 200;
    town.navigation = 1;
    town.nodes = {{120, 140}, {520, 200}, {300, 480}, {640, 560}};
    // Each area is an 80 by 80 box on a node. Node 2 has no area and serves only as a point on the
    // route.
    town.areas = {
        {.node = 0, .width = 80, .height = 80, .text = QStringLiteral("Town hall"), .action = openSection(about)},
        {.node = 1, .width = 80, .height = 80, .text = QStringLiteral("Market"), .action = openSection(shop)},
        {.node = 3, .width = 80, .height = 80, .text = QStringLiteral("Museum"), .action = openSection(guide)},
    };
    town.routes = {{.style = 0, .shading = accent, .steps = {{.node = 0}, {.node = 2}, {.node = 3, .stop = 1}}}};
    records[tour] = record(town);

    DataViewSectionFixture agendaView;
    agendaView.section = common(QStringLiteral("Agenda"));
    agendaView.collection = products;
    agendaView.orderField = QStringLiteral("name");
    agendaView.sort = 1;
    agendaView.dataViews = {calendarView(), detailView(false)};
    records[agenda] = record(agendaView);

    // The camera section alone is built without bars. The film section is given action code 0 with
    // no argument.
    records[camera] = record(ARCameraSectionFixture{.section = common(QStringLiteral("Camera"), false)});
    records[film] = record(VideoSectionFixture{.section = common(QStringLiteral("Film")), .action = {0, {}}});

    DataViewSectionFixture nearbyPlaces;
    nearbyPlaces.section = common(QStringLiteral("Nearby"));
    nearbyPlaces.collection = products;
    nearbyPlaces.dataViews = {aroundView(), detailView(false)};
    records[nearby] = record(nearbyPlaces);
    return records;
}

std::vector<ResourceFixture> resources()
{
    // The order here must follow the Resource enum up to the last product image, since sections
    // and elements cite those positions as numbers. Entries after that are found by name.
    std::vector<ResourceFixture> r;
    r.push_back(ResourceFixture::text(QStringLiteral("welcome")));
    r.push_back(ResourceFixture::text(QStringLiteral("about")));
    r.push_back(ResourceFixture::text(QStringLiteral("footer")));
    for (const char* label : {"barHome", "barShop", "barBack"})
        r.push_back(ResourceFixture::text(QString::fromLatin1(label)));
    r.push_back(ResourceFixture::image(QStringLiteral("logo"), QStringLiteral("logo.png")));
    r.push_back(ResourceFixture::image(QStringLiteral("town"), QStringLiteral("town.png")));
    r.push_back(ResourceFixture::font(QStringLiteral("headline"), QStringLiteral("DejaVu Sans"), QStringLiteral("20")));
    // Addressed entries take a type number, a name and a file or address; the guide names
    // Guide.zip.
    r.push_back(ResourceFixture::addressed(11, QStringLiteral("guide"), QStringLiteral("Guide.zip")));
    ResourceFixture collection;
    collection.type = 7;
    collection.name = collectionName;
    r.push_back(collection);
    // newsFeedUrl is read at call time, so the news resource holds the local news.xml address only
    // if writeBundle has set it first.
    r.push_back(ResourceFixture::addressed(8, QStringLiteral("news"), newsFeedUrl));
    r.push_back(ResourceFixture::addressed(10, QStringLiteral("intro"), QStringLiteral("intro.mp4")));
    // product0 to product5, each with a file of the same name plus .png, drawn by
    // productPicture().
    for (int i = 0; i < productImageCount; ++i)
        r.push_back(ResourceFixture::image(QStringLiteral("product%1").arg(i), QStringLiteral("product%1.png").arg(i)));
    for (const char* label : {"addToCart", "removeOne", "cartLabel", "checkoutLabel", "paidText", "cancelledText"})
        r.push_back(ResourceFixture::text(QString::fromLatin1(label)));
    // The map section's collection; writeBundle writes it as spots.db, and resourcePosition finds
    // it by name.
    ResourceFixture places;
    places.type = 7;
    places.name = QStringLiteral("spots");
    r.push_back(places);
    r.push_back(ResourceFixture::text(QStringLiteral("barMap")));
    return r;
}

AppFixture demoApp()
{
    AppFixture app;
    app.header.name = QStringLiteral("Demo Town");
    app.header.appId = QStringLiteral("1001");
    app.header.version = QStringLiteral("1.0");
    app.header.buildTime = 1765700000;
    app.shadings = shadings();
    app.resources = resources();
    // Section defaults reuse the paper background, ink text and size 16 that the elements here
    // use.
    app.defaultStyles.section = {.background = paper, .font = ink, .fontBold = ink, .fontSize = QStringLiteral("16")};
    // Menus: see-through options with blue outlines and ink text, filled blue while pressed; round 50, width 40.
    app.defaultStyles.menuEntries = QByteArray::fromHex("0002030707" "01ff320028" "00");
    // Calendars: white cards with a blue outline, a paper title strip and weekday row, ink day
    // numbers; listed days orange with white numbers, dark blue while pressed or selected.
    app.defaultStyles.calendarEntries = QByteArray::fromHex("0102040202" "040103" "010403" "060101" "070101");
    // Three action labels, shown on brand blue with white text.
    app.actionLabels.labels = {QStringLiteral("Call"), QStringLiteral("Share"), QStringLiteral("Cancel")};
    app.actionLabels.buttonShading = brand;
    app.actionLabels.textShading = white;
    app.bars = bars();
    ColumnFixture credits;
    credits.children = {text(QStringLiteral("footer"))};
    // A single global body that holds the footer text.
    app.globalBodies = {credits};
    // The app opens on the splash, whose timer then opens the home menu.
    app.sections.startId = splash;
    app.sections.records = sectionRecords();
    return app;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Truncate discards any older, longer content. A short write counts as a failure just like a
    // failed open, and either one prints the path and returns false.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "demo_generator: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QImage logo()
{
    // ARGB with a transparent fill, so the corners outside the disc stay see-through.
    QImage img(240, 240, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs corner to corner from the accent orange to the brand blue. The white house
    // is a triangular roof from (60,120) to (180,120) over a 90 by 60 wall.
    QLinearGradient g(0, 0, 240, 240);
    g.setColorAt(0, QColor(0xe8, 0x7a, 0x2d));
    g.setColorAt(1, QColor(0x1f, 0x6f, 0xb2));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(10, 10, 220, 220);
    p.setBrush(Qt::white);
    QPainterPath roof;
    roof.moveTo(60, 120);
    roof.lineTo(120, 60);
    roof.lineTo(180, 120);
    roof.closeSubpath();
    p.drawPath(roof);
    p.drawRect(75, 120, 90, 60);
    return img;
}

QImage townPicture()
{
    QImage img(800, 700, QImage::Format_RGB32);
    img.fill(QColor(0xe9, 0xe4, 0xd4));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8e, 0xc5, 0xe8), 40));
    // The river is a 40 pixel line from the left edge at height 620 up to the right edge at 380.
    p.drawLine(0, 620, 800, 380); // the river
    p.setPen(QPen(Qt::white, 14));
    // White streets 14 pixels wide: verticals at x = 80, 240, 400, 560 and 720, horizontals at y =
    // 90, 240, 390, 540 and 690.
    for (int x = 80; x < 800; x += 160)
        p.drawLine(x, 0, x, 700);
    for (int y = 90; y < 700; y += 150)
        p.drawLine(0, y, 800, y);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9c, 0xc9, 0x8a));
    p.drawEllipse(420, 420, 140, 100); // a park
    return img;
}

QImage productPicture(int index)
{
    static const QColor colours[] = {QColor(0xe8, 0x7a, 0x2d), QColor(0x1f, 0x6f, 0xb2), QColor(0x4c, 0xa6, 0x6b),
                                     QColor(0xb2, 0x3a, 0x48), QColor(0x7b, 0x5e, 0xa7), QColor(0xd9, 0xb3, 0x3c)};
    QImage img(300, 300, QImage::Format_RGB32);
    // The colour cycles every six indexes. The background is the same colour lightened to 160
    // percent, behind a rounded square in the full colour.
    img.fill(colours[index % 6].lighter(160));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colours[index % 6]);
    p.drawRoundedRect(60, 60, 180, 180, 30, 30);
    return img;
}

CollectionDatabaseBuilder productDatabase()
{
    using player::FieldType;
    static const char* const kinds[] = {"Bakery", "Crafts", "Books", "Garden"};
    static const char* const words[] = {"Golden", "Rustic", "Little", "Grand", "Sunny", "Old Town"};
    static const char* const things[] = {"Loaf", "Basket", "Almanac", "Planter", "Candle", "Map"};
    CollectionDatabaseBuilder db;
    // Eleven fields. The place location is filled through place_lat and place_lng, and the market
    // dateset through db.dates below.
    db.field("name", FieldType::string)
        .field("price", FieldType::number)
        .field("category", FieldType::string)
        .field("description", FieldType::string)
        .field("photo", FieldType::image)
        .field("place", FieldType::location)
        .field("opened", FieldType::date)
        .field("amount", FieldType::number)
        .field("subtotal", FieldType::number)
        .field("market", FieldType::dateset)
        .field("reference", FieldType::string);
    // Two products wait in the shop's cart.
    const auto inCart = [](int i) { return i == 2 ? 1 : i == 7 ? 2 : 0; };
    for (int i = 0; i < productCount; ++i) {
        // Names take words by i mod 6 and things by every sixth i, so all 36 names differ; i = 7
        // gives Rustic Basket.
        const QString name = QStringLiteral("%1 %2").arg(QLatin1String(words[i % 6]), QLatin1String(things[(i / 6) % 6]));
        // i times 7 mod 40 spreads prices from 2.50 to 31.75 in steps of 0.75. For i = 7, 49 mod
        // 40 = 9 gives a price of 9.25, and with two in the cart a subtotal of 18.50.
        const double price = 2.5 + (i * 7 % 40) * 0.75;
        // Coordinates are integers in millionths of a degree. For i = 7, 7 × 7919 mod 40000 =
        // 15433 gives latitude 40.415433, and the longitude is -3.730000 + 0.040881 = -3.689119.
        // The market value i + 1 matches the record id passed to db.dates, and opened values lie
        // nine days apart in seconds.
        db.record(i + 1, {{"name", name},
                          {"price", price},
                          {"category", QLatin1String(kinds[i % 4])},
                          {"description", QStringLiteral("Made in Demo Town. Item %1 of the local catalogue.").arg(i + 1)},
                          {"photo", QStringLiteral("product%1").arg(i % productImageCount)},
                          // Scattered over the town rather than along one street.
                          {"place_lat", qint64(40'400'000 + (i * 7'919) % 40'000)},
                          {"place_lng", qint64(-3'730'000 + (i * 12'983) % 50'000)},
                          {"opened", qint64(1'700'000'000) + qint64(i) * 86'400 * 9},
                          {"amount", qint64(inCart(i))},
                          {"subtotal", price * inCart(i)},
                          {"reference", QStringLiteral("DT-%1").arg(i + 1, 3, 10, QLatin1Char('0'))},
                          {"market", qint64(i + 1)}});
        // Market days every six days from 24 days ago, four products a day, some twice.
        const QDate first = today().addDays((i % 9) * 6 - 24);
        // first is today plus (i mod 9) × 6 − 24 days, so offsets run from -24 to +24 in steps of
        // six and four products share each offset; i = 7 gives +18. Every product has a day at
        // 10:00 local time.
        QList<qint64> days{QDateTime(first, QTime(10, 0)).toSecsSinceEpoch()};
        // Every fourth product also gets a 16:30 slot two days later, and products with i mod 6 =
        // 5 get a 15:00 slot on the same day.
        if (i % 4 == 0)
            days << QDateTime(first.addDays(2), QTime(16, 30)).toSecsSinceEpoch();
        // Morning and afternoon on one day: listed once.
        if (i % 6 == 5)
            days << QDateTime(first, QTime(15, 0)).toSecsSinceEpoch();
        db.dates(i + 1, days);
    }
    return db;
}

// The places of the map section: a location, a label and a picture each.
CollectionDatabaseBuilder spotsDatabase()
{
    using player::FieldType;
    struct Spot {
        const char* label;
        double latitude, longitude;
    };
    // Six spots, one for each item that the places section's block lists.
    static const Spot spots[] = {{"Town hall", 40.4155, -3.7075}, {"Market", 40.4140, -3.7095},
                                 {"Museum", 40.4138, -3.6921},    {"River walk", 40.4110, -3.7210},
                                 {"Old bakery", 40.4200, -3.7030}, {"Park", 40.4153, -3.6845}};
    CollectionDatabaseBuilder db;
    db.field("location", FieldType::location).field("labels", FieldType::string).field("image", FieldType::string);
    for (int i = 0; i < 6; ++i)
        db.record(i + 1, {{"location_lat", qint64(spots[i].latitude * 1e6)},
                          {"location_lng", qint64(spots[i].longitude * 1e6)},
                          {"labels", QString::fromUtf8(spots[i].label)},
                          {"image", QStringLiteral("product%1").arg(i)}});
    return db;
}

// A point of the Web Mercator plane, in pixels of 256-pixel tiles at zoom z.
QPointF tilePixel(double latitude, double longitude, int z)
{
    // n is the width of the whole world in pixels at zoom z, 256 × 2^z, so 8,388,608 at zoom 15. x
    // grows east from longitude -180, and y grows south from the top of the projection.
    const double n = 256.0 * (1 << z);
    const double lat = latitude * M_PI / 180.0;
    return {(longitude + 180.0) / 360.0 * n, (0.5 - std::log(std::tan(M_PI / 4 + lat / 2)) / (2 * M_PI)) * n};
}

// One tile of the demo town's own map: streets on a grid, avenues, a river
// and a park, drawn in the plane so that neighbouring tiles join up.
QImage mapTile(int z, int x, int y)
{
    QImage img(256, 256, QImage::Format_RGB32);
    img.fill(QColor(0xf2, 0xef, 0xe9));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Shifts the painter so that plane pixel (256x, 256y) lands at the tile's top-left corner.
    // Everything is drawn in whole-plane coordinates and clipped to the image, which is why
    // neighbouring tiles join up.
    p.translate(-256.0 * x, -256.0 * y);
    // Widths are given for zoom 15 and halve at each level below. At zoom 11 the scale is 1/16, so
    // a 10 pixel street becomes 0.625, just above the 0.6 floor.
    const double scale = std::exp2(z - 15);
    auto at = [z](double lat, double lon) { return tilePixel(lat, lon, z); };

    QPolygonF park;
    for (auto [lat, lon] : {std::pair{40.4200, -3.6880}, {40.4200, -3.6790}, {40.4090, -3.6790}, {40.4090, -3.6880}})
        park << at(lat, lon);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc8, 0xe6, 0xb4));
    p.drawPolygon(park);

    // Draws a grid across the town's box, 40.37 to 40.47 north and 3.78 to 3.62 west. Minor
    // streets come every 0.0025 degrees in white, then avenues every 0.01 degrees in yellow over
    // them.
    auto streets = [&](double step, double width, const QColor& colour) {
        p.setPen(QPen(colour, std::max(0.6, width * scale), Qt::SolidLine, Qt::FlatCap));
        for (double lon = -3.78; lon <= -3.62; lon += step)
            p.drawLine(at(40.47, lon), at(40.37, lon));
        for (double lat = 40.37; lat <= 40.47; lat += step)
            p.drawLine(at(lat, -3.78), at(lat, -3.62));
    };
    streets(0.0025, 10, Qt::white);
    streets(0.01, 18, QColor(0xfc, 0xd6, 0x8a));

    QPainterPath river;
    river.moveTo(at(40.4700, -3.7400));
    river.cubicTo(at(40.4400, -3.7300), at(40.4150, -3.7260), at(40.4000, -3.7150));
    river.cubicTo(at(40.3900, -3.7050), at(40.3800, -3.6950), at(40.3700, -3.6900));
    p.setBrush(Qt::NoBrush);
    // The river is drawn last so it covers the streets it crosses. It is never thinner than 1.5
    // pixels and is 2.5 at zoom 11.
    p.setPen(QPen(QColor(0xaa, 0xd3, 0xdf), std::max(1.5, 40 * scale), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(river);
    return img;
}

// The tiles of the town at the levels a phone shows it, and the settings
// that point the map views at them: the demo never asks a tile server.
bool writeMapTiles(const QString& bundle)
{
    // Zooms 11 to 15 cover the same box. Tile numbers come from the plane pixels of its north-west
    // and south-east corners divided by 256, so x runs over 1002 and 1003 at zoom 11 and over
    // 16039 to 16054 at zoom 15.
    for (int z = 11; z <= 15; ++z) {
        const QPointF northWest = tilePixel(40.47, -3.78, z), southEast = tilePixel(40.37, -3.62, z);
        for (int x = int(northWest.x() / 256); x <= int(southEast.x() / 256); ++x) {
            const QString folder = QStringLiteral("%1/MapTiles/%2/%3").arg(bundle).arg(z).arg(x);
            // A folder that cannot be created, or any tile that fails to save, stops the whole run
            // with false.
            if (!QDir().mkpath(folder))
                return false;
            for (int y = int(northWest.y() / 256); y <= int(southEast.y() / 256); ++y)
                if (!mapTile(z, x, y).save(QStringLiteral("%1/%2.png").arg(folder).arg(y)))
                    return false;
        }
    }
    // The tiles go under the bundle folder itself, not under PlovantaData. The template's z, x and
    // y placeholders match the MapTiles/z/x/y.png paths written above.
    return writeFile(bundle + QStringLiteral("/MapTiles.json"), R"({"standard": "MapTiles/{z}/{x}/{y}.png"})");
}

// The guide's unpacked page, written as guide/index.html. It loads style.css from next to it, and
// its last link names the Catalogue section by the title sectionNames gives it.
const char* const guidePage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<link rel="stylesheet" href="style.css"><title>Guide</title></head>
<body><h1>Visitor guide</h1>
<p>Demo Town sits on a bend of the river. Start at the town hall, cross the market square and end the
walk at the museum.</p>
<ul><li>Town hall: 9:00 to 14:00</li><li>Market: every Saturday</li><li>Museum: closed on Mondays</li></ul>
<p><a href="faldimore://action/section/Catalogue">Open the catalogue</a></p>
</body></html>
)";

// A sample feed read from the data folder. Descriptions come both as CDATA and as escaped markup,
// publication times come both in GMT and with a numeric offset, and one title holds an escaped
// ampersand.
const char* const newsFeedDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0">
  <channel>
    <title>Demo Town News</title>
    <link>https://news.example.invalid/</link>
    <description>What is on in Demo Town</description>
    <item>
      <title>Saturday market returns to the square</title>
      <link>https://news.example.invalid/2025/06/market</link>
      <pubDate>Sat, 14 Jun 2025 08:00:00 GMT</pubDate>
      <description><![CDATA[<p>Forty stalls of bread, cheese and crafts fill the square from 8:00 to 14:00.</p>
<p>Mill Road is closed to cars during the market.</p>]]></description>
    </item>
    <item>
      <title>Museum opens its new river gallery</title>
      <link>https://news.example.invalid/2025/06/river-gallery</link>
      <pubDate>Thu, 12 Jun 2025 10:30:00 +0200</pubDate>
      <description>&lt;p&gt;Boats, maps and tools from two centuries of life on the river bend.&lt;/p&gt;</description>
    </item>
    <item>
      <title>Bridge works: week two &amp; what changes for buses</title>
      <link>https://news.example.invalid/2025/06/bridge</link>
      <pubDate>Tue, 10 Jun 2025 17:45:00 GMT</pubDate>
      <description><![CDATA[<p>Buses 2 and 5 stop at the town hall until the end of the month.</p>]]></description>
    </item>
    <item>
      <title>Summer concerts in the park: the programme</title>
      <link>https://news.example.invalid/2025/06/concerts</link>
      <pubDate>Sat, 07 Jun 2025 09:00:00 GMT</pubDate>
      <description><![CDATA[<p>Every Friday evening in July, from brass bands to string quartets.</p>]]></description>
    </item>
    <item>
      <title>Library extends its opening hours</title>
      <link>https://news.example.invalid/2025/06/library</link>
      <pubDate>Mon, 02 Jun 2025 12:15:00 GMT</pubDate>
      <description><![CDATA[<p>Open until 21:00 on weekdays from June.</p>]]></description>
    </item>
  </channel>
</rss>
)";

// The page colours are the ink, paper and brand shadings.
const char* const guideStyle = "body { font-family: sans-serif; margin: 16px; color: #222b33; background: #f3f1ec; }\n"
                               "h1 { color: #1f6fb2; }\n";

bool writeBundle(const QString& bundle)
{
    const QString data = bundle + QStringLiteral("/PlovantaData");
    // newsFeedUrl is set first, as an absolute file URL, because demoApp() reads it through
    // resources() and sectionRecords(). If the folders cannot be created the function returns at
    // once, since nothing else can be written without them.
    newsFeedUrl = QUrl::fromLocalFile(QFileInfo(data + QStringLiteral("/news.xml")).absoluteFilePath()).toString();
    if (!QDir().mkpath(data + QStringLiteral("/config")) || !QDir().mkpath(data + QStringLiteral("/guide")))
        return false;

    AppFileWriter w;
    writeApp(w, demoApp());
    bool ok = writeFile(data + QStringLiteral("/app.dat"), w.data());

    // Ids run from s0 to s16, one per section in table order. Both files join their entries with
    // newlines and end without one.
    QStringList names, ids;
    for (int i = 0; i < sectionCount; ++i) {
        names << QString::fromUtf8(sectionNames[i]);
        ids << QStringLiteral("s%1").arg(i);
    }
    ok = ok && writeFile(data + QStringLiteral("/section.title"), names.join(u'\n').toUtf8());
    ok = ok && writeFile(data + QStringLiteral("/section.id"), ids.join(u'\n').toUtf8());

    // The keys match the names of the text resources in resources().
    writeTextStore(data, textStore({
                             {QStringLiteral("welcome"), QStringLiteral("Welcome to Demo Town")},
                             {QStringLiteral("about"),
                              QStringLiteral("A small town with a market, a museum and a river walk. This app shows "
                                             "what is on, where to go and what the local makers sell.")},
                             {QStringLiteral("footer"), QStringLiteral("Made with the demo generator")},
                             {QStringLiteral("barHome"), QStringLiteral("Home")},
                             {QStringLiteral("barShop"), QStringLiteral("Shop")},
                             {QStringLiteral("barBack"), QStringLiteral("Back")},
                             {QStringLiteral("addToCart"), QStringLiteral("Add to cart")},
                             {QStringLiteral("removeOne"), QStringLiteral("Remove one")},
                             {QStringLiteral("cartLabel"), QStringLiteral("Cart")},
                             {QStringLiteral("checkoutLabel"), QStringLiteral("Checkout")},
                             {QStringLiteral("paidText"), QStringLiteral("Thank you: your order is paid.")},
                             {QStringLiteral("cancelledText"),
                              QStringLiteral("The payment was not completed; your cart is kept.")},
                             {QStringLiteral("barMap"), QStringLiteral("Show on the map")},
                         }));

    ok = ok && logo().save(data + QStringLiteral("/logo.png"));
    ok = ok && townPicture().save(data + QStringLiteral("/town.png"));
    for (int i = 0; i < productImageCount; ++i)
        ok = ok && productPicture(i).save(data + QStringLiteral("/product%1.png").arg(i));

    // No remote configuration: the header names none, so loading never waits for one.
    ok = ok && writeFile(data + QStringLiteral("/config/config.cfg"),
                         R"({"general": {"idUser": 1, "preloadOnlineResources": false},)"
                         R"( "adConfig": {"adSupported": {"ios": false}}})");

    // Each step joined with ok && runs only while every earlier joined step has succeeded, so the
    // first failure skips the rest.
    ok = ok && productDatabase().write(data + u'/' + collectionName + QStringLiteral(".db"));
    ok = ok && spotsDatabase().write(data + QStringLiteral("/spots.db"));
    ok = ok && writeMapTiles(bundle);
    ok = ok && writeFile(data + QStringLiteral("/guide/index.html"), guidePage);
    ok = ok && writeFile(data + QStringLiteral("/guide/style.css"), guideStyle);
    ok = ok && writeFile(data + QStringLiteral("/news.xml"), newsFeedDocument);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes are 2 for a wrong argument count, 1 when any part of the bundle could not be
    // written, and 0 otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_generator DIR\n");
        return 2;
    }
    const QString bundle = QString::fromLocal8Bit(argv[1]);
    if (!writeBundle(bundle)) {
        std::fprintf(stderr, "demo_generator: could not write the bundle in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
