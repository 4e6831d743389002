/*
 * Routes user messages and questions through replaceable sinks kept in function-local statics,
 * which are made on first use. The defaults print to standard error. The setters swap in another
 * function and return the one replaced, so a caller can put it back.
 */
#include "platform/messages.h"

#include <cstdio>

namespace {

void printMessage(const QString& text, const QString& caption, MessageIcon)
{
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
}

MessageSink& currentSink()
{
    static MessageSink sink = printMessage;
    return sink;
}

MessageAnswer printQuestion(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons)
{
    printMessage(text, caption, icon);
    // A printed question has no one to answer it, so it gives the refusing choice: Cancel for
    // OkCancel, No for YesNo, and Ok when Ok is the only button.
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok
        : buttons == MessageButtons::YesNo ? MessageAnswer::No
                                           : MessageAnswer::Cancel;
}

QuestionSink& currentQuestionSink()
{
    static QuestionSink sink = printQuestion;
    return sink;
}

}  // namespace

void showMessage(const QString& text, const QString& caption, MessageIcon icon)
{
    if (currentSink())
        currentSink()(text, caption, icon);
}

MessageSink setMessageSink(MessageSink sink)
{
    MessageSink previous = std::move(currentSink());
    // An empty sink puts the default back, so the sink is never left empty.
    currentSink() = sink ? std::move(sink) : MessageSink(printMessage);
    return previous;
}

MessageAnswer askQuestion(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons)
{
    return currentQuestionSink()(text, caption, icon, buttons);
}

QuestionSink setQuestionSink(QuestionSink sink)
{
    QuestionSink previous = std::move(currentQuestionSink());
    currentQuestionSink() = sink ? std::move(sink) : QuestionSink(printQuestion);
    return previous;
}
