// The one way the program tells the user something: a message box with a
// caption and an icon. The shell installs the box; tools print; tests capture.
#pragma once

#include <QString>

#include <functional>

enum class MessageIcon { None, Information, Warning, Error };

using MessageSink = std::function<void(const QString& text, const QString& caption, MessageIcon icon)>;

void showMessage(const QString& text, const QString& caption, MessageIcon icon);

// Replaces where messages go and returns the previous sink. The default sink
// writes "caption: text" to standard error.
MessageSink setMessageSink(MessageSink sink);

// Questions: a message box with a choice of buttons, answered by the user.
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

using QuestionSink =
    std::function<MessageAnswer(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons)>;

MessageAnswer askQuestion(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons);

// Replaces who answers questions and returns the previous one. The default
// prints the question and answers "Отмена" or "Нет" (OK for a lone OK).
QuestionSink setQuestionSink(QuestionSink sink);
