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

}  // namespace

void showMessage(const QString& text, const QString& caption, MessageIcon icon)
{
    if (currentSink())
        currentSink()(text, caption, icon);
}

MessageSink setMessageSink(MessageSink sink)
{
    MessageSink previous = std::move(currentSink());
    currentSink() = sink ? std::move(sink) : MessageSink(printMessage);
    return previous;
}
