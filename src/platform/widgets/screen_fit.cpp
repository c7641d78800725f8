#include "screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

#include <algorithm>

namespace
{

QRect availableArea(const QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
}

// Title bar and borders: known once the window manager has framed the
// window, else what the usual decorations take.
QSize frameExtra(const QWidget* window)
{
    const QSize known = window->frameGeometry().size() - window->geometry().size();
    return known.expandedTo(QSize(8, 32));
}

// The window at the wanted size cut to the screen's room, its frame moved
// inside the available area.
void fitOnScreen(QWidget* window, QSize wanted)
{
    const QSize size = wanted.boundedTo(ScreenRoomFor(window));
    if (size != window->size())
        window->resize(size);
    const QRect area = availableArea(window);
    const QSize frame = window->size() + frameExtra(window);
    const QPoint at(
        std::clamp(window->x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
        std::clamp(window->y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    if (at != window->pos())
        window->move(at);
}

// At its first showing a scrolling window grows to show its content whole
// where the screen has room, and stays inside the screen. A placement
// restored from settings comes after this and wins.
class GrowToContent : public QObject
{
  public:
    GrowToContent(QWidget* window, QScrollArea* area) : QObject(window), window_(window), area_(area) {}

  protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == window_ && e->type() == QEvent::Show && !done_) {
            done_ = true;
            grow();
        }
        return false;
    }

  private:
    void grow()
    {
        QWidget* content = area_->widget();
        if (!content)
            return;
        // Controls shown or hidden while the window was hidden count too.
        if (QLayout* l = content->layout())
            l->activate();
        const QSize want = content->sizeHint().expandedTo(content->minimumSizeHint()) + QSize(2, 2);
        fitOnScreen(window_, window_->size().expandedTo(want));
    }

    QWidget* window_;
    QScrollArea* area_;
    bool done_ = false;
};

const char* const kRecentre = "RecentreWhenFramed";

// Centres the window again once the window manager has framed it, unless
// something placed it elsewhere meanwhile (a restored placement wins).
class RecentreWhenFramed : public QObject
{
  public:
    RecentreWhenFramed(QWidget* window, QPoint asked) : QObject(window), window_(window), asked_(asked)
    {
        setObjectName(kRecentre);
    }
    void ask(QPoint at) { asked_ = at; }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // The framing itself sends the window no event of its own: the
        // first event that finds the frame will do.
        if (o == window_ && e->type() != QEvent::Hide && window_->isVisible() &&
            window_->frameGeometry().size() != window_->size()) {
            window_->removeEventFilter(this);
            setObjectName(QString()); // done: a later centring needs a filter of its own
            deleteLater();
            if (window_->geometry().topLeft() == asked_)
                CentreOnScreen(window_);
        }
        return false;
    }

  private:
    QWidget* window_;
    QPoint asked_;
};

} // namespace

QScrollArea* ScrollWindowContent(QWidget* window)
{
    auto* content = new QWidget;
    content->setObjectName(window->objectName() + QStringLiteral("_Content"));
    if (QLayout* old = window->layout())
        content->setLayout(old); // takes the controls of the layout along
    auto* area = new QScrollArea(window);
    area->setObjectName(window->objectName() + QStringLiteral("_Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    auto* lay = new QVBoxLayout(window);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(area);
    // Open at the content's own size when the screen has room for it.
    const QSize hint = content->sizeHint() + QSize(2, 2);
    window->resize(hint.boundedTo(ScreenRoomFor(window)));
    window->installEventFilter(new GrowToContent(window, area));
    return area;
}

void KeepWithinScreen(QWidget* window)
{
    // What the controls shown meanwhile need counts, not only the size asked for.
    if (QLayout* l = window->layout())
        l->activate();
    fitOnScreen(window, window->size().expandedTo(window->minimumSizeHint()));
}

QSize ScreenRoomFor(const QWidget* window)
{
    return availableArea(window).size() - frameExtra(window);
}

void ResizeWithinScreen(QWidget* window, QSize wanted)
{
    window->resize(wanted.boundedTo(ScreenRoomFor(window)));
}

void CentreOnScreen(QWidget* window)
{
    const QRect area = availableArea(window);
    const QSize frame = window->size() + frameExtra(window);
    const int x = area.left() + std::max(0, (area.width() - frame.width()) / 2);
    const int y = area.top() + std::max(0, (area.height() - frame.height()) / 2);
    window->move(x, y);
    // Before its first framing the frame is a guess, and a window manager may
    // hang the title bar above the place asked for: once framed, the window
    // is centred again by its real frame.
    if (window->frameGeometry().size() != window->size())
        return;
    if (auto* pending = static_cast<RecentreWhenFramed*>(
            window->findChild<QObject*>(kRecentre, Qt::FindDirectChildrenOnly)))
        pending->ask(window->pos());
    else
        window->installEventFilter(new RecentreWhenFramed(window, window->pos()));
}

void FitFieldTo(QLineEdit* field, const QStringList& longest)
{
    int text = 0;
    for (const QString& s : longest)
        text = std::max(text, field->fontMetrics().horizontalAdvance(s));
    // What the edit itself keeps around its text: the style's frame, the
    // line edit's own margin of 2 on each side, and the cursor.
    QStyleOptionFrame opt;
    opt.initFrom(field);
    opt.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field) : 0;
    const QMargins m = field->textMargins();
    const QSize inner(text + 2 * 2 + m.left() + m.right() + 2, field->sizeHint().height());
    const QSize outer = field->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, inner, field);
    field->setMinimumWidth(std::max(outer.width(), field->minimumWidth()));
}
