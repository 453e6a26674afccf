/*
 * Swaps the up and down sort arrows of one header through a proxy style and leaves other drawing
 * to the application's style.
 */
#include "ui/kit/SortArrows.h"

#include <QApplication>
#include <QHeaderView>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionHeader>

namespace {

class CSortArrowStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override
    {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element != PE_IndicatorHeaderArrow || !header) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The option is const and belongs to the caller, so the swap is made on a copy. An
        // indicator of None matches neither branch and stays as it is.
        QStyleOptionHeader turned(*header);
        if (header->sortIndicator == QStyleOptionHeader::SortUp)
            turned.sortIndicator = QStyleOptionHeader::SortDown;
        else if (header->sortIndicator == QStyleOptionHeader::SortDown)
            turned.sortIndicator = QStyleOptionHeader::SortUp;
        QProxyStyle::drawPrimitive(element, &turned, painter, widget);
    }
};

} // namespace

void PointSortArrowsAsTheRowsRun(QHeaderView* header)
{
    if (!header)
        return;
    // The application's own style underneath (the proxy owns it).
    auto* style = new CSortArrowStyle(QStyleFactory::create(QApplication::style()->name()));
    // QWidget::setStyle does not take ownership, so the parent link is what deletes the style with
    // its header.
    style->setParent(header);
    header->setStyle(style);
}
