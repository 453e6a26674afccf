/*
 * Turns the font names and sizes of control pages into Qt fonts, and measures and draws page text
 * with them. PageFont picks the font, registering substitutes on its first call and noting missing
 * families in a process-wide set that MissingPageFontFamilyCount reads. Measuring and the drawing
 * that does not truncate break text through the same helper, ForEachLine, and space lines alike,
 * so a measured size fits what is drawn. CQtPageMetrics serves these sizes and those of cached
 * images once InstallPageMetrics has registered it.
 */
#include "ui/pages/PageFonts.h"

#include "client/ImageMgr.h"
#include "foundation/Log.h"
#include "platform/StringBridge.h"

#include <QColor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRect>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace {

std::set<QString>& LoggedFamilies()
{
    static std::set<QString> families;
    return families;
}

// Asked once per family: the font database's answer goes through
// fontconfig's substitution, far too slow for every text of every drawing.
bool HasFamily(const QString& family)
{
    // Answers stay for the life of the process, so substitutes have to be registered before a
    // family is first asked about; PageFont calls AddSubstitutes first for that reason.
    static std::map<QString, bool> known;
    const auto found = known.find(family);
    if (found != known.end())
        return found->second;
    bool has = QFontDatabase::hasFamily(family);
    // A family also counts as present when only one of its substitutes is installed, since Qt then
    // draws with that one.
    for (const QString& substitute : QFont::substitutes(family))
        has = has || QFontDatabase::hasFamily(substitute);
    known.emplace(family, has);
    return has;
}

// The pages name Mac families; Linux has metric-compatible look-alikes of some.
void AddSubstitutes()
{
    static const bool added = [] {
        QFont::insertSubstitutions(QStringLiteral("Arial"),
            { QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans") });
        QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
            { QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"), QStringLiteral("DejaVu Serif") });
        QFont::insertSubstitutions(QStringLiteral("Courier New"),
            { QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"), QStringLiteral("DejaVu Sans Mono") });
        return true;
    }();
    (void)added;
}

// Lines of the text laid out at the width (no width: one line per paragraph).
template <class F> void ForEachLine(const QString& text, const QFont& font, double width, F each)
{
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // Without wrapping, the huge width keeps a whole paragraph on one line, while the
            // natural width still reports just the text's own extent.
            line.setLineWidth(width > 0 ? width : 1e9);
            each(paragraph.mid(line.textStart(), line.textLength()), line.naturalTextWidth());
        }
        layout.endLayout();
    }
}

} // namespace

QFont PageFont(const CCString& family, std::int32_t pointSize)
{
    AddSubstitutes();
    QString name = ToQString(family);
    if (name.isEmpty())
        name = QStringLiteral("Arial");
    QFont font;
    if (HasFamily(name)) {
        font = QFont(name);
    } else if (LoggedFamilies().insert(name).second) {
        LogErrorF("control page font %s is not installed; the default font is used", name.toUtf8().constData());
    }
    font.setPixelSize(std::clamp<std::int32_t>(pointSize, 5, 150));
    return font;
}

int MissingPageFontFamilyCount()
{
    return static_cast<int>(LoggedFamilies().size());
}

CCPoint MeasurePageText(const QString& text, const QFont& font, std::int64_t wrapWidth)
{
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.ascent() + metrics.descent();
    double widest = 0;
    int lines = 0;
    ForEachLine(text, font, wrapWidth > 0 ? static_cast<double>(wrapWidth) : 0.0, [&](const QString&, double width) {
        widest = std::max(widest, width);
        ++lines;
    });
    lines = std::max(lines, 1);
    std::int64_t width = std::lround(widest);
    // A single character wider than the wrap width cannot be broken, so the answer is capped: a
    // natural width of 11 at wrap width 5 gives 5.
    if (wrapWidth > 0)
        width = std::min(width, wrapWidth);
    const double leading = std::max(0.0, metrics.leading());
    // Leading goes between lines only: three lines with ascent 11, descent 3 and leading 1 are 3 *
    // 14 + 2 * 1 = 44 high.
    return CCPoint { width, std::lround(lines * lineHeight + (lines - 1) * leading) };
}

void DrawPageText(QPainter& painter, const QString& text, const QRect& rect, Qt::Alignment alignment,
    const QFont& font, const QColor& color, EPageTextFlow flow)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    switch (flow) {
    case EPageTextFlow::kTruncate: {
        const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
        painter.drawText(QRectF(rect.x(), rect.y(), rect.width(), metrics.height()),
            static_cast<int>(horizontal | Qt::AlignTop) | Qt::TextSingleLine, shown);
        break;
    }
    case EPageTextFlow::kWrap:
    case EPageTextFlow::kOneLine: {
        // Width 0 tells ForEachLine not to wrap, so kOneLine still breaks at the text's own line
        // breaks.
        const double width = flow == EPageTextFlow::kWrap ? rect.width() : 0.0;
        const double step = metrics.ascent() + metrics.descent() + std::max(0.0, metrics.leading());
        // Drawing at a point takes the baseline, so the first line starts one ascent below the
        // rectangle's top.
        double y = rect.y() + metrics.ascent();
        ForEachLine(text, font, width, [&](const QString& line, double lineWidth) {
            double x = rect.x();
            if (horizontal & Qt::AlignRight)
                x = rect.x() + rect.width() - lineWidth;
            else if (horizontal & Qt::AlignHCenter)
                x = rect.x() + (rect.width() - lineWidth) / 2;
            painter.drawText(QPointF(x, y), line);
            y += step;
        });
        break;
    }
    }
    painter.restore();
}

CCPoint CQtPageMetrics::CalcTextSize(
    const CCString& text, const CCString& fontName, std::int64_t wrapWidth, std::int32_t pointSize)
{
    // A size of 0 or less becomes 12 here, before PageFont's clamp would raise it to 5.
    return MeasurePageText(ToQString(text), PageFont(fontName, pointSize <= 0 ? 12 : pointSize), wrapWidth);
}

CCPoint CQtPageMetrics::GetControlImageSize(const CCString& subfolder, const CCString& fileName)
{
    const CImage& image = CImageMgr::GetControlImage(subfolder, fileName, 0);
    return CCPoint { image.GetWidth(), image.GetHeight() };
}

std::unique_ptr<StPageMetricsOverride> InstallPageMetrics()
{
    // The override is given this object's address, so the object is static and stays valid after
    // the function returns.
    static CQtPageMetrics metrics;
    return std::make_unique<StPageMetricsOverride>(&metrics);
}
