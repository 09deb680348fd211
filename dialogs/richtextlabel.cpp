#include "richtextlabel.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextFrame>
#include <QtMath>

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

const QTextDocument& RichTextLabel::document() const
{
    if (laidOut && laidOutText == text() && laidOutAlignment == alignment())
        return *laidOut;

    // The settings QLabel gives its own document, all made before the first
    // layout so that the text is laid out once.
    auto made = std::make_unique<QTextDocument>();
    made->setUndoRedoEnabled(false);
    made->setDefaultFont(font());
    QTextOption option = made->defaultTextOption();
    option.setTextDirection(layoutDirection());
    option.setAlignment(alignment());
    option.setWrapMode(QTextOption::ManualWrap);
    made->setDefaultTextOption(option);
    made->setHtml(text());
    QTextFrameFormat frame = made->rootFrame()->frameFormat();
    frame.setMargin(0);
    made->rootFrame()->setFrameFormat(frame);

    laidOut = std::move(made);
    laidOutText = text();
    laidOutAlignment = alignment();
    return *laidOut;
}

QSize RichTextLabel::sizeHint() const
{
    ensurePolished();
    const QSizeF documentSize = document().size();
    const QMargins margins = contentsMargins();
    const int extra = 2 * margin();
    const QSize size(qCeil(documentSize.width()) + extra + margins.left() + margins.right(),
                     qCeil(documentSize.height()) + extra + margins.top() + margins.bottom());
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
    const QTextDocument& laid = document();

    QRect area = contentsRect();
    area.adjust(margin(), margin(), -margin(), -margin());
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        laidOut.reset();
    QLabel::changeEvent(event);
}
