#include "form_storage.h"

#include "controls.h"
#include "platform/ini_file.h"
#include "screen_fit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace
{

const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

// What a stored property holds, in the form its key is written.
struct Stored {
    // Tells which one of the fields below carries the value; the others keep their defaults. None
    // is neither written nor read back.
    enum Kind { None, Text, Bool, Int, Real, List } kind = None;
    QString text = {};
    bool flag = false;
    int number = 0;
    double real = 0;
    QStringList list = {};

    static Stored ofText(const QString& t) { return {.kind = Text, .text = t}; }
    static Stored ofBool(bool b) { return {.kind = Bool, .flag = b}; }
    static Stored ofInt(int n) { return {.kind = Int, .number = n}; }
    static Stored ofReal(double r) { return {.kind = Real, .real = r}; }
    static Stored ofList(const QStringList& l) { return {.kind = List, .list = l}; }
};

// How one stored property of one kind of control is read, and how it is set
// the way a user would, so the control's change signal fires.
struct Property {
    const char* name;
    std::function<Stored(QObject*)> get;
    std::function<void(QObject*, const Stored&)> set;
};

// Wraps two typed functions in the untyped form the table holds. The static_cast is unchecked, so
// the result may only be used on an object that the row's type test has accepted, which find()
// sees to. W is named at the call because it cannot be deduced from a lambda.
template <class W> Property property(const char* name, Stored (*get)(W*), void (*set)(W*, const Stored&))
{
    return {name, [get](QObject* o) { return get(static_cast<W*>(o)); },
            [set](QObject* o, const Stored& v) { set(static_cast<W*>(o), v); }};
}

// The same for a plain string getter and setter. W is deduced from the class that declares both
// members, which may be a base of the control the row is for.
template <class W> Property text(const char* name, QString (W::*get)() const, void (W::*set)(const QString&))
{
    return {name, [get](QObject* o) { return Stored::ofText((static_cast<W*>(o)->*get)()); },
            [set](QObject* o, const Stored& v) { (static_cast<W*>(o)->*set)(v.text); }};
}

// An empty control gives an empty list, which is still of kind List and is stored with a Count of
// 0.
template <class F> Stored itemTexts(int count, F textAt)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << textAt(i);
    return Stored::ofList(items);
}

struct ControlKind {
    bool (*is)(QObject*);
    std::vector<Property> properties;
};

// A subclass passes the test for its base as well, which is why the order of the rows matters.
template <class W> bool isA(QObject* o)
{
    return qobject_cast<W*>(o) != nullptr;
}

// The first kind a component is of decides, so a radio group is not taken
// for a plain group box.
const std::vector<ControlKind>& controlKinds()
{
    static const std::vector<ControlKind> kinds = {
        {isA<TFilenameEdit>,
         {text("Text", &TFileDirEdit::text, &TFileDirEdit::setText),
          text("FileName", &TFilenameEdit::fileName, &TFilenameEdit::setFileName),
          text("InitialDir", &TFileDirEdit::initialDir, &TFileDirEdit::setInitialDir)}},
        {isA<TFileDirEdit>,
         {text("Text", &TFileDirEdit::text, &TFileDirEdit::setText),
          text("InitialDir", &TFileDirEdit::initialDir, &TFileDirEdit::setInitialDir)}},
        {isA<QLineEdit>, {text("Text", &QLineEdit::text, &QLineEdit::setText)}},
        {isA<QComboBox>,
         {property<QComboBox>(
              "Text", [](QComboBox* c) { return Stored::ofText(c->currentText()); },
              [](QComboBox* c, const Stored& v) {
                  if (c->isEditable())
                      c->setEditText(v.text);
                  else // a choice-only list takes a text it holds (any case) and shows nothing otherwise
                      c->setCurrentIndex(c->findText(v.text, Qt::MatchFixedString));
              }),
          property<QComboBox>(
              "ItemIndex", [](QComboBox* c) { return Stored::ofInt(c->currentIndex()); },
              [](QComboBox* c, const Stored& v) {
                  c->setCurrentIndex(v.number >= 0 && v.number < c->count() ? v.number : -1);
              }),
          property<QComboBox>(
              "Items",
              [](QComboBox* c) { return itemTexts(c->count(), [c](int i) { return c->itemText(i); }); },
              [](QComboBox* c, const Stored& v) {
                  c->clear();
                  c->addItems(v.list);
              })}},
        {isA<TRadioGroup>,
         {property<TRadioGroup>(
              "ItemIndex", [](TRadioGroup* r) { return Stored::ofInt(r->itemIndex()); },
              [](TRadioGroup* r, const Stored& v) { r->setItemIndex(v.number); }),
          text("Caption", &TRadioGroup::title, &TRadioGroup::setTitle)}},
        {isA<QAbstractButton>,
         {property<QAbstractButton>(
              "Checked", [](QAbstractButton* b) { return Stored::ofBool(b->isChecked()); },
              [](QAbstractButton* b, const Stored& v) { b->setChecked(v.flag); }),
          // "Active": the state of a power button.
          property<QAbstractButton>(
              "Active", [](QAbstractButton* b) { return Stored::ofBool(b->isChecked()); },
              [](QAbstractButton* b, const Stored& v) { b->setChecked(v.flag); }),
          text("Caption", &QAbstractButton::text, &QAbstractButton::setText)}},
        {isA<QDoubleSpinBox>,
         {property<QDoubleSpinBox>(
             "Value", [](QDoubleSpinBox* s) { return Stored::ofReal(s->value()); },
             [](QDoubleSpinBox* s, const Stored& v) {
                 // A field of integer kind takes a stored fraction to an integer.
                 if (auto* rx = qobject_cast<TRxSpinEdit*>(s))
                     rx->setValue(v.real);
                 else
                     s->setValue(v.real);
             })}},
        {isA<QSpinBox>,
         {property<QSpinBox>(
             "Value", [](QSpinBox* s) { return Stored::ofInt(s->value()); },
             [](QSpinBox* s, const Stored& v) { s->setValue(v.number); })}},
        {isA<QLabel>, {text("Caption", &QLabel::text, &QLabel::setText)}},
        {isA<QGroupBox>, {text("Caption", &QGroupBox::title, &QGroupBox::setTitle)}},
        {isA<QTabWidget>,
         {property<QTabWidget>(
              "ActivePage",
              [](QTabWidget* t) {
                  return Stored::ofText(t->currentWidget() ? t->currentWidget()->objectName() : QString());
              },
              [](QTabWidget* t, const Stored& v) {
                  for (int i = 0; i < t->count(); ++i)
                      if (t->widget(i)->objectName().compare(v.text, Qt::CaseInsensitive) == 0 &&
                          t->isTabVisible(i))
                          t->setCurrentIndex(i);
              }),
          property<QTabWidget>(
              "TabIndex", [](QTabWidget* t) { return Stored::ofInt(t->currentIndex()); },
              [](QTabWidget* t, const Stored& v) {
                  if (v.number >= 0 && v.number < t->count() && t->isTabVisible(v.number))
                      t->setCurrentIndex(v.number);
              })}},
        {isA<QPlainTextEdit>,
         {property<QPlainTextEdit>(
             "Lines", [](QPlainTextEdit* m) { return Stored::ofList(m->toPlainText().split('\n')); },
             [](QPlainTextEdit* m, const Stored& v) { m->setPlainText(v.list.join('\n')); })}},
        {isA<QListWidget>,
         {property<QListWidget>(
             "Items",
             [](QListWidget* l) { return itemTexts(l->count(), [l](int i) { return l->item(i)->text(); }); },
             [](QListWidget* l, const Stored& v) {
                 l->clear();
                 l->addItems(v.list);
             })}},
        {isA<QTimer>,
         {property<QTimer>(
              "Interval", [](QTimer* t) { return Stored::ofInt(t->interval()); },
              [](QTimer* t, const Stored& v) { t->setInterval(v.number); }),
          property<QTimer>(
              "Enabled", [](QTimer* t) { return Stored::ofBool(t->isActive()); },
              [](QTimer* t, const Stored& v) { v.flag ? t->start() : t->stop(); })}},
    };
    return kinds;
}

// The component's property, or nullptr when the component has no such property.
const Property* find(QObject* o, const QString& p)
{
    for (const ControlKind& kind : controlKinds()) {
        if (!kind.is(o))
            continue;
        // Names are compared without case, so "itemindex" finds "ItemIndex"; the key in the file
        // still uses the spelling given to addProperty().
        for (const Property& property : kind.properties)
            if (p.compare(QLatin1String(property.name), Qt::CaseInsensitive) == 0)
                return &property;
        // The row that accepted the object has the last word; later rows are not tried even if the
        // object would pass their test too.
        return nullptr;
    }
    return nullptr;
}

// Takes both words in any case, or 1 and 0, with outer blanks dropped: " true " gives true, "yes"
// gives nothing. The empty result lets the caller tell unusable text from a stored False.
std::optional<bool> boolOf(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(kTrue, Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
        return true;
    if (t.compare(kFalse, Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// The stored value of a key, in the kind of the current one; nothing when the
// key is missing or does not hold that kind of value (the control keeps its value).
std::optional<Stored> readStored(const TIniFile& ini, const QString& section, const QString& key,
                                 const Stored& now)
{
    if (now.kind == Stored::List) {
        const QString listSection = section + '.' + key;
        if (!ini.valueExists(listSection, QStringLiteral("Count")))
            return std::nullopt;
        const int count = ini.readInteger(listSection, QStringLiteral("Count"), 0);
        QStringList list;
        for (int i = 0; i < count && i < 100000; ++i)
            list << SettingsTextOf(ini.readString(listSection, QStringLiteral("Item%1").arg(i), QString()));
        return Stored::ofList(list);
    }
    if (!ini.valueExists(section, key))
        return std::nullopt;
    const QString text = ini.readString(section, key, QString());
    switch (now.kind) {
    case Stored::Text:
        return Stored::ofText(SettingsTextOf(text));
    case Stored::Bool:
        if (auto b = boolOf(text))
            return Stored::ofBool(*b);
        return std::nullopt;
    case Stored::Int: {
        int n = 0;
        if (TIniFile::textToInteger(text, &n))
            return Stored::ofInt(n);
        return std::nullopt;
    }
    case Stored::Real: {
        double r = 0;
        if (TIniFile::textToFloat(text, &r))
            return Stored::ofReal(r);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

void writeStored(TIniFile& ini, const QString& section, const QString& key, const Stored& v)
{
    switch (v.kind) {
    case Stored::Text:
        ini.writeString(section, key, StoredSettingsText(v.text));
        break;
    case Stored::Bool:
        ini.writeString(section, key, v.flag ? kTrue : kFalse);
        break;
    case Stored::Int:
        ini.writeString(section, key, QString::number(v.number));
        break;
    case Stored::Real:
        ini.writeString(section, key, TIniFile::floatToText(v.real));
        break;
    case Stored::List: {
        const QString listSection = section + '.' + key;
        ini.eraseSection(listSection);
        ini.writeString(listSection, QStringLiteral("Count"), QString::number(v.list.size()));
        for (int i = 0; i < v.list.size(); ++i)
            ini.writeString(listSection, QStringLiteral("Item%1").arg(i), StoredSettingsText(v.list[i]));
        break;
    }
    case Stored::None:
        break;
    }
}

const QLatin1String kUtf8Mark("=?utf-8?b?");
const QLatin1String kUtf8End("?=");

} // namespace

QString StoredSettingsText(const QString& text)
{
    QStringEncoder enc("windows-1251");
    (void)QByteArray(enc.encode(text));
    // A text that looks escaped is escaped too, so every text reads back as it was.
    if (!enc.hasError() && !text.startsWith(kUtf8Mark, Qt::CaseInsensitive))
        return text;
    return kUtf8Mark + QString::fromLatin1(text.toUtf8().toBase64()) + kUtf8End;
}

QString SettingsTextOf(const QString& stored)
{
    if (!stored.startsWith(kUtf8Mark, Qt::CaseInsensitive) || !stored.endsWith(kUtf8End) ||
        stored.size() < kUtf8Mark.size() + kUtf8End.size())
        return stored;
    const QString body = stored.mid(kUtf8Mark.size(), stored.size() - kUtf8Mark.size() - kUtf8End.size());
    const auto bytes =
        QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return bytes ? QString::fromUtf8(*bytes) : stored;
}

// Opens no file; restore() and save() each open the path anew, so a path or section set later
// counts from the next call. The form is not owned, and form_ turns null by itself when the window
// is destroyed.
TFormStorage::TFormStorage(QWidget* form, const QString& iniPath, const QString& section)
    : form_(form), iniPath_(iniPath), section_(section)
{
}

// Names are not checked here; unknown ones are passed over in restore() and save(). Both walk the
// entries in the order they were added, which matters where one property resets another.
void TFormStorage::addProperty(const QString& component, const QString& property)
{
    entries_.push_back({component, property});
}

QObject* TFormStorage::component(const QString& name) const
{
    if (!form_)
        return nullptr;
    // findChild() looks only below the form, so the form's own name is tested first.
    if (form_->objectName() == name)
        return form_;
    return form_->findChild<QObject*>(name);
}

void TFormStorage::restore()
{
    if (!form_)
        return;
    TIniFile ini(iniPath_);
    for (const Entry& e : entries_) {
        QObject* o = component(e.component);
        if (!o)
            continue;
        const Property* p = find(o, e.property);
        if (!p)
            continue;
        if (auto v = readStored(ini, section_, e.component + '_' + e.property, p->get(o)))
            p->set(o, *v);
    }
    if (placement_)
        restorePlacement(ini);
    if (onRestorePlacement)
        onRestorePlacement();
    // A placement stored before the window showed more controls (a smaller
    // window further right) grows the window past it: the window its
    // controls make is kept to the screen too.
    if (form_->layout() && (placement_ || onRestorePlacement))
        KeepWithinScreen(form_);
}

void TFormStorage::save()
{
    if (!form_)
        return;
    TIniFile ini(iniPath_);
    // Opens the bracket that endUpdate() closes after the last write, so the loop below skips
    // entries with continue and must not return early.
    ini.beginUpdate();
    for (const Entry& e : entries_) {
        QObject* o = component(e.component);
        if (!o)
            continue;
        // An entry that is not found writes nothing, and a value already in the file for it stays.
        if (const Property* p = find(o, e.property))
            writeStored(ini, section_, e.component + '_' + e.property, p->get(o));
    }
    if (placement_)
        savePlacement(ini);
    ini.endUpdate();
}

void TFormStorage::savePlacement(TIniFile& ini)
{
    const bool maximized = form_->isMaximized();
    // A maximized window stores its normal geometry, so it has a sensible size to go back to.
    // Otherwise pos() includes the frame and size() does not, the same pair that move() and
    // resize() take on restore.
    const QRect g = maximized ? form_->normalGeometry() : QRect(form_->pos(), form_->size());
    ini.writeString(section_, QStringLiteral("Left"), QString::number(g.x()));
    ini.writeString(section_, QStringLiteral("Top"), QString::number(g.y()));
    ini.writeString(section_, QStringLiteral("Width"), QString::number(g.width()));
    ini.writeString(section_, QStringLiteral("Height"), QString::number(g.height()));
    // 2 is what restorePlacement() takes for maximized; a minimized window gets 0 like a normal
    // one.
    ini.writeString(section_, QStringLiteral("WindowState"), QString::number(maximized ? 2 : 0));
}

void TFormStorage::restorePlacement(const TIniFile& ini)
{
    // The default serves both for a missing key and for text that is not a number.
    auto number = [&](const char* key, int def) {
        int n = def;
        if (!TIniFile::textToInteger(ini.readString(section_, QLatin1String(key), QString::number(def)), &n))
            n = def;
        return n;
    };
    // Each key falls back to the present geometry on its own, so a file with only a Width asks for
    // no other change.
    const QRect now(form_->pos(), form_->size());
    QRect g(number("Left", now.x()), number("Top", now.y()), number("Width", now.width()),
            number("Height", now.height()));
    // A file from another screen, or edited by hand, must not put the window
    // out of reach or make it larger than the screen: the window keeps to the
    // available area of the screen it was stored on (else the one it is on).
    bool reachable = false;
    // Only a 50 by 30 patch at the top left corner is tested. On a single screen starting at 0, a
    // Left of -49 still touches it and -50 does not.
    for (QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(QRect(g.topLeft(), QSize(50, 30))))
            reachable = true;
    if (!reachable)
        g.moveTopLeft(now.topLeft());
    // The corner itself may lie off the screens although the patch touches one, for example at a
    // Left of -20, so this can be null.
    QScreen* screen = QGuiApplication::screenAt(g.topLeft());
    if (!screen)
        screen = form_->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // A stored zero or negative size becomes 100. The room computed below is at least 100 too, so
    // fitting to the screen cannot undo this.
    g.setWidth(std::max(100, g.width()));
    g.setHeight(std::max(100, g.height()));
    if (screen) {
        const QRect area = screen->availableGeometry();
        // The frame the window manager adds counts too, once the window has one.
        const QSize frame = form_->frameGeometry().size() - form_->size();
        const QSize room(std::max(100, area.width() - frame.width()),
                         std::max(100, area.height() - frame.height()));
        g.setSize(g.size().boundedTo(room));
        // right() is the last column inside the area, hence the + 1. With columns 0 to 1919, a
        // width of 800 and a frame of 16, the largest x is 1104, so a stored 1500 becomes 1104.
        // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
        // requires.
        const int x = std::clamp(g.x(), area.left(),
                                 std::max(area.left(), area.right() + 1 - g.width() - frame.width()));
        // When the window is taller than the area, the bounds meet at the top edge, so the title
        // bar stays in view.
        const int y = std::clamp(g.y(), area.top(),
                                 std::max(area.top(), area.bottom() + 1 - g.height() - frame.height()));
        g.moveTopLeft(QPoint(x, y));
    }
    // Size and position are set before the window state, so a window maximized below has them as
    // its normal geometry.
    if (g.size() != form_->size())
        form_->resize(g.size());
    // Skipped when nothing changes, because an explicit move() before the first showing takes the
    // placement away from the window manager.
    if (g.topLeft() != form_->pos())
        form_->move(g.topLeft());
    // A window saved minimized comes back normal, as the bench always did.
    if (number("WindowState", 0) == 2)
        form_->setWindowState(form_->windowState() | Qt::WindowMaximized);
    else if (form_->isMaximized())
        form_->setWindowState(form_->windowState() & ~Qt::WindowMaximized);
}
