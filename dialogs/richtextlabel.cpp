#include "richtextlabel.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextFrame>
#include <QtMath>

namespace {

// The alignment QLabel works with: a rich text's direction is found from its
// content, so nothing is mirrored.
Qt::Alignment visual(Qt::Alignment alignment)
{
    return QStyle::visualAlignment(Qt::LayoutDirectionAuto, alignment);
}

} // namespace

RichTextLabel::RichTextLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(false);
    // The text holds no links and is not selectable; QLabel would otherwise
    // fill and lay out a document of its own the first time the mouse passes
    // over the label, only to find nothing there.
    setTextInteractionFlags(Qt::NoTextInteraction);
}

RichTextLabel::~RichTextLabel() = default;

QTextDocument& RichTextLabel::document() const
{
    if (laidOut && laidOutText == text() && laidOutAlignment == alignment())
        return *laidOut;

    // The settings QLabel gives its own document, all made before the first
    // layout so that the text is laid out once.
    auto made = std::make_unique<QTextDocument>();
    made->setUndoRedoEnabled(false);
    made->setDefaultFont(font());
    QTextOption option = made->defaultTextOption();
    option.setAlignment(alignment());
    option.setWrapMode(QTextOption::ManualWrap);
    made->setDefaultTextOption(option);
    made->setHtml(text());
    QTextFrameFormat frame = made->rootFrame()->frameFormat();
    frame.setMargin(0);
    made->rootFrame()->setFrameFormat(frame);
    naturalSize = made->size();

    laidOut = std::move(made);
    laidOutText = text();
    laidOutAlignment = alignment();
    return *laidOut;
}

QRect RichTextLabel::documentRect() const
{
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = visual(alignment());
    int shift = indent();
    if (shift < 0 && frameWidth() != 0) // no indent set, but a frame
        shift = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
    if (shift > 0) {
        if (align & Qt::AlignLeft)
            area.setLeft(area.left() + shift);
        if (align & Qt::AlignRight)
            area.setRight(area.right() - shift);
        if (align & Qt::AlignTop)
            area.setTop(area.top() + shift);
        if (align & Qt::AlignBottom)
            area.setBottom(area.bottom() - shift);
    }
    return area;
}

QSize RichTextLabel::sizeHint() const
{
    ensurePolished();
    document();
    int horizontal = 2 * margin();
    int vertical = horizontal;
    const Qt::Alignment align = visual(alignment());
    int shift = indent();
    if (shift < 0 && frameWidth() != 0) // no indent set, but a frame
        shift = fontMetrics().horizontalAdvance(u'x') - 2 * margin();
    if (shift > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight))
            horizontal += shift;
        if (align & (Qt::AlignTop | Qt::AlignBottom))
            vertical += shift;
    }
    const QMargins margins = contentsMargins();
    const QSize size(qCeil(naturalSize.width()) + horizontal + margins.left() + margins.right(),
                     qCeil(naturalSize.height()) + vertical + margins.top() + margins.bottom());
    return size.expandedTo(minimumSize());
}

// Without wrapping the text needs its whole width at any height.
QSize RichTextLabel::minimumSizeHint() const
{
    return sizeHint();
}

void RichTextLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    drawFrame(&painter);
    QTextDocument& laid = document();

    const QRect area = documentRect();
    // Left-aligned text sits where it sits at its natural width; any other
    // alignment is taken within the room there is, as QLabel lays it out.
    const bool leftAligned = (visual(alignment()) & Qt::AlignLeft) != 0;
    const qreal width = leftAligned ? -1 : area.width();
    if (laid.textWidth() != width)
        laid.setTextWidth(width);

    const qreal textHeight = laid.size().height();
    qreal top = 0;
    if (alignment() & Qt::AlignVCenter)
        top = qMax((area.height() - textHeight) / 2, qreal(0));
    else if (alignment() & Qt::AlignBottom)
        top = qMax(area.height() - textHeight, qreal(0));
    const QRect shown =
        QRectF(area.x(), top + area.y(), area.width(), area.height()).toAlignedRect();

    QStyleOption option;
    option.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));

    painter.translate(shown.topLeft());
    painter.setClipRect(shown.translated(-shown.x(), -shown.y()));
    laid.documentLayout()->draw(&painter, context);
}

void RichTextLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        laidOut.reset();
    QLabel::changeEvent(event);
}
