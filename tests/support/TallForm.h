#pragma once

#include "Model/Element/BarElement.h"
#include "Model/Element/LineElement.h"
#include "Model/Element/TextFieldElement.h"
#include "Model/Header/Header.h"
#include "Model/Section/InfoSection.h"
#include "support/ElementViewHost.h"
#include "support/ResourceTableLoader.h"

#include <QColor>
#include <QImage>

namespace testsupport {

// A form taller than the screen: an info section under a square header picture
// (375 points) of `headerColor`, with `lines` lines, then a text field and one
// more line, above a bottom bar. The picture is written to `dataPath` and is
// the resource table's only entry. Null when either fails.
inline std::shared_ptr<player::InfoSection> tallForm(const QString& dataPath, int lines, const QColor& headerColor)
{
    using namespace player;
    QImage picture(375, 375, QImage::Format_RGB32);
    picture.fill(headerColor);
    if (!picture.save(dataPath + QStringLiteral("/square.png"))
        || !loadResourceTable({ResourceFixture::image(QStringLiteral("square"), QStringLiteral("square.png"))}))
        return nullptr;
    std::vector<std::shared_ptr<Element>> rows;
    for (int i = 0; i < lines; ++i)
        rows.push_back(element<LineElement>());
    rows.push_back(element<TextFieldElement>());
    rows.push_back(element<LineElement>());
    auto section = std::make_shared<InfoSection>(1);
    section->mainContainer = container(rows);
    section->header = std::make_shared<Header>();
    section->header->imageResource = 0;
    section->bottomBars = {container<BarElement>({element<LineElement>(), element<LineElement>()})};
    return section;
}

} // namespace testsupport
