/*
 * Answers dialogs from queues the test fills beforehand and records each one in shown. Button
 * dialogs draw on answers, text and file dialogs on texts; the two queues advance separately, so
 * each must follow the order of its own dialogs. With its queue empty, a dialog gets a refusal:
 * Cancel, No or no text.
 */
#include "scripted_dialogs.h"

void ScriptedDialogs::message(const QString& text)
{
    shown.push_back({"message", text});
}

Dialogs::Answer ScriptedDialogs::nextAnswer(Answer fallback)
{
    if (answers.empty())
        return fallback;
    Answer a = answers.front();
    answers.pop_front();
    return a;
}

std::optional<QString> ScriptedDialogs::nextText()
{
    if (texts.empty())
        return std::nullopt;
    QString t = texts.front();
    texts.pop_front();
    // A queued null string scripts a cancel and is used up; an empty, non-null one is returned as
    // text.
    if (t.isNull())
        return std::nullopt;
    return t;
}

Dialogs::Answer ScriptedDialogs::abortRetryIgnore(const QString& text)
{
    shown.push_back({"abortRetryIgnore", text});
    return nextAnswer(Answer::Cancel);
}

Dialogs::Answer ScriptedDialogs::yesNo(const QString& text)
{
    // The third field records the default button, the only difference from yesNoDefaultNo() in the
    // record.
    shown.push_back({"yesNo", text, Answer::Yes});
    return nextAnswer(Answer::No);
}

Dialogs::Answer ScriptedDialogs::yesNoDefaultNo(const QString& text)
{
    shown.push_back({"yesNo", text, Answer::No});
    return nextAnswer(Answer::No);
}

Dialogs::Answer ScriptedDialogs::okCancel(const QString& text)
{
    shown.push_back({"okCancel", text});
    return nextAnswer(Answer::Cancel);
}

std::optional<QString> ScriptedDialogs::inputQuery(const QString& caption, const QString& prompt,
                                                   const QString&)
{
    // To count this dialog, pass count() both parts, as in "Caption|Prompt".
    shown.push_back({"input", caption + "|" + prompt});
    return nextText();
}

std::optional<QString> ScriptedDialogs::showOpenFile(const FileDialogRequest& request)
{
    shown.push_back({"open", request.caption});
    // shown keeps just the caption; the whole request goes here, open and save together in call
    // order.
    fileRequests.push_back(request);
    return nextText();
}

std::optional<QString> ScriptedDialogs::showSaveFile(const FileDialogRequest& request)
{
    shown.push_back({"save", request.caption});
    fileRequests.push_back(request);
    return nextText();
}

std::optional<QString> ScriptedDialogs::directory(const QString& caption, const QString&)
{
    shown.push_back({"directory", caption});
    return nextText();
}

// Covers dialogs of every kind, not just message().
QStringList ScriptedDialogs::messages() const
{
    QStringList out;
    for (const auto& s : shown)
        out << s.text;
    return out;
}

int ScriptedDialogs::count(const QString& text) const
{
    int n = 0;
    for (const auto& s : shown)
        n += s.text == text ? 1 : 0;
    return n;
}
