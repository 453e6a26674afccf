#pragma once

// Small controls of the window layouts:
// - MyNSTextField: a link-like label that highlights while the mouse is over
//   it and tells textFieldClicked when clicked (or activated from the
//   keyboard: it takes focus, and Space or Return click it);
// - DBBottomButton and QKActionButton: a bottom-bar button and a gear-style
//   button that pulls down a menu, each drawing an image instead of a title
//   and, while disabled, the image named like its own plus "Disabled";
// - VantorIconCell: the item delegate of name columns: white text on the
//   selection, except once it has shown a plugin or an interface.
// Images are looked up by name among the built-in images (LoadNamedImage).

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>

class QMenu;

// ":/orvane/images/<name>.png"; a null pixmap when there is none.
QPixmap LoadNamedImage(const QString& name);
// The image, with the "<name>Disabled" image for the disabled state when one
// exists (otherwise Qt greys the image out).
QIcon IconWithDisabledArtwork(const QString& imageName);

class MyNSTextField : public QLabel
{
    Q_OBJECT
public:
    explicit MyNSTextField(QWidget* parent = nullptr);
    bool IsHighlighted() const { return mHighlighted; }

signals:
    void textFieldClicked(MyNSTextField* field);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _SetHighlighted(bool highlighted);
    bool mHighlighted = false;
};

class DBBottomButton : public QPushButton
{
    Q_OBJECT
public:
    // accessibleName: what a screen reader says, since the button shows no title.
    DBBottomButton(const QString& imageName, const QString& accessibleName, QWidget* parent = nullptr);
};

class QKActionButton : public QToolButton
{
    Q_OBJECT
public:
    QKActionButton(
        const QString& imageName, const QString& accessibleName, QMenu* menu, QWidget* parent = nullptr);
};

// The display text of the row (its DisplayRole); the model marks plugin and
// interface rows with kIconCellKindRole.
class VantorIconCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum EKind { kElementNode = 0, kPlugin = 1, kInterface = 2 };
    static constexpr int kIconCellKindRole = Qt::UserRole + 40;

    explicit VantorIconCell(QObject* parent = nullptr);
    // A copy starts with white text again.
    VantorIconCell* copy(QObject* parent = nullptr) const;

    bool useWhiteFont() const { return mUseWhiteFont; }
    void setUseWhiteFont(bool on) { mUseWhiteFont = on; }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    mutable bool mUseWhiteFont = true;
};
