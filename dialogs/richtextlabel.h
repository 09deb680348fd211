// A label for a block of rich text that never wraps (the certificate's field
// table), measured and drawn as QLabel measures and draws it but laid out
// once.
//
// QLabel measures rich text by laying the whole document out again for each
// of its size hints and restores the width after each, then lays it out once
// more to paint it: about ten layouts of the table, each shaping every cell
// several times, before the first page shows. Without wrapping the width
// changes nothing in a left-aligned result, so this label keeps one document,
// laid out once at its natural width, for measuring and for painting.
//
// It shows its text as rich text (the constructor sets the format) and never
// wraps it; margin, indent, frame and alignment work as in QLabel. Style
// sheets and resource providers are not used.
#pragma once

#include <memory>

#include <QLabel>
#include <QRect>
#include <QSizeF>
#include <QString>

class QTextDocument;

class RichTextLabel : public QLabel
{
public:
    explicit RichTextLabel(QWidget* parent);
    ~RichTextLabel() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The label's text laid out with its font, made again when the text, the
    // font or the alignment changed.
    QTextDocument& document() const;
    // Where QLabel puts the document: the contents less margin and indent.
    QRect documentRect() const;

    mutable std::unique_ptr<QTextDocument> laidOut;
    mutable QString laidOutText;
    mutable Qt::Alignment laidOutAlignment;
    mutable QSizeF naturalSize;
};
