#include "cinema/filmpage.h"

#include "controls/drawing.h"
#include "controls/shelldialog.h"
#include "settings/string.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>

#include <memory>

#include <algorithm>

namespace {

constexpr char16_t kHead[] =
    u"<html style='width:100%;'><body style='margin:5px 4px;vertical-align:top;'>\t\t\t<style>\t\t\t"
    u"p{text-indent:1em;text-align:justify}\t\t\t"
    u".cap{color:#0932D5;font-size:12px;font-weight:bold;text-align:center;padding-bottom:5px;}\t\t\t"
    u".b{width:95px;text-align:right;vertical-align:top;font-weight:bold;padding-right:5px;}\t\t\t"
    u"table{font-size:11px}\t\t\t</style>\t\t\t<table cellspacing=0 cellpadding=0>\t\t\t"
    u"<tr><td colspan=2 class=cap>%s</td></tr>\t\t\t"
    u"<tr bgcolor=#EEEEEE><td style='padding:4px 1px'><table width=100%% cellspacing=0 cellpadding=0>\t\t\t"
    u"<tr><td class=b>Производство:</td><td>%s</td></tr>\t\t\t"
    u"<tr><td class=b>Жанр:</td><td>%s</td></tr>\t\t\t"
    u"<tr><td class=b>Время:</td><td>%d мин.</td></tr>"
    u"<tr bgcolor=#EEEEEE><td class=b>Год:</td><td>%d</td></tr></table></td></tr>";
constexpr char16_t kCastHeading[] = u"<tr><td colspan=2 style='padding:10px 0px'><b>В ролях:</b><br><i>";
constexpr char16_t kSeparator[] =
    u"</i></td></tr><tr><td colspan=2 align=center><hr size=1 width=95%></td></tr>"
    u"<tr><td colspan=2 style='padding:10px 0px;'>";
constexpr char16_t kEnd[] = u"</td></tr></table></body></html>";

// Every kind of resource gets an answer of its own kind that holds nothing:
// an empty answer would make Qt's document, and its image handler after it,
// open the named file themselves (a path, file:///, /dev/zero).
QVariant emptyFilmResource(int type)
{
    switch (type) {
    case QTextDocument::ImageResource: {
        // Not a null image: the image handler loads a null one from the
        // file of its name.
        static const QImage blank = [] {
            QImage image(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            return image;
        }();
        return blank;
    }
    case QTextDocument::HtmlResource:
    case QTextDocument::StyleSheetResource:
    case QTextDocument::MarkdownResource:
        return QStringLiteral("");
    default:
        return QByteArray("");
    }
}

// The viewer: shows the page and nothing else. It loads no resource the
// page names (the texts come from a downloaded file), follows no link and
// takes no tap on its text; its scroll bar and keys still scroll.
class FilmView : public QTextBrowser {
public:
    explicit FilmView(QWidget* parent) : QTextBrowser(parent)
    {
        setObjectName(QStringLiteral("filmView"));
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setTextInteractionFlags(Qt::NoTextInteraction);
        setContextMenuPolicy(Qt::NoContextMenu);
        viewport()->installEventFilter(this);
    }
    QVariant loadResource(int type, const QUrl&) override { return emptyFilmResource(type); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == viewport()) {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
                return true;
            default:
                break;
            }
        }
        return QTextBrowser::eventFilter(watched, event);
    }
};

// Qt's rich text takes text indents in pixels only and no justification
// from style sheets: the paragraphs get both the way it does take them, 1em
// being the 11-pixel font of the page's table. On the large screen every
// pixel size is doubled, as the device's viewer does.
QString forQtRichText(QString page, int scale)
{
    static const QRegularExpression paragraph(QStringLiteral("<p(?=[\\s>])"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression pixels(QStringLiteral("(\\d+)px"));
    page.replace(QStringLiteral("p{text-indent:1em;"), QStringLiteral("p{text-indent:11px;"));
    page.replace(paragraph, QStringLiteral("<p align=justify"));
    // Nor does it take widths of cells from style sheets: the labels' column
    // gets the width of its widest label as an attribute, the details' cell
    // both columns of the page table, and that table the page's width, so
    // the values have the rest of the line.
    QFont bold = deviceFont();
    bold.setPixelSize(11 * scale);
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int labels = 0;
    for (const char16_t* label : {u"Производство:", u"Жанр:", u"Время:", u"Год:"})
        labels = std::max(labels, metrics.horizontalAdvance(QString::fromUtf16(label)));
    page.replace(QStringLiteral("<td class=b>"), QStringLiteral("<td class=b width=%1>").arg(labels + 5 * scale + 2));
    page.replace(QStringLiteral("<tr bgcolor=#EEEEEE><td style='padding:4px 1px'>"),
                 QStringLiteral("<tr bgcolor=#EEEEEE><td colspan=2 style='padding:4px 1px'>"));
    page.replace(QStringLiteral("</style>\t\t\t<table cellspacing=0"),
                 QStringLiteral("</style>\t\t\t<table width=100% cellspacing=0"));
    if (scale == 1)
        return page;
    QString scaled;
    qsizetype from = 0;
    for (auto it = pixels.globalMatch(page); it.hasNext();) {
        QRegularExpressionMatch match = it.next();
        scaled += QStringView(page).mid(from, match.capturedStart() - from);
        scaled += QString::number(match.captured(1).toLongLong() * scale) + QStringLiteral("px");
        from = match.capturedEnd();
    }
    scaled += QStringView(page).mid(from);
    return scaled;
}

class FilmDialog : public QDialog {
public:
    explicit FilmDialog(QWidget* owner) : QDialog(owner)
    {
        setObjectName(QStringLiteral("filmPage"));
        initShellDialog(this, kMenuOk);
        view_ = new FilmView(this);
        placeView();
    }
    void setPage(const QString& page)
    {
        view_->clear();
        view_->setHtml(forQtRichText(page, uiScale()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QDialog::resizeEvent(event);
        placeView();
    }
    // The page closes with "OK" only: its soft key, and the keys that press
    // it (Enter, Escape, Backspace).
    void reject() override {}
    void done(int result) override
    {
        if (result == QDialog::Accepted)
            QDialog::done(result);
    }

private:
    void placeView()
    {
        if (view_) {
            view_->setGeometry(shellDialogClientRect(this));
            view_->update();
        }
    }
    FilmView* view_ = nullptr;
};

}  // namespace

QString filmPageText(const Film& film)
{
    String head;
    head.format(kHead, film.title.text, film.production.text, film.genre.text, static_cast<int>(film.length),
                static_cast<int>(film.year));
    QString page = head.toQString();
    page += QString::fromUtf16(kCastHeading);
    page += QString::fromUtf16(film.cast.text, film.cast.length);
    page += QString::fromUtf16(kSeparator);
    page += QString::fromUtf16(film.description.text, film.description.length);
    page += QString::fromUtf16(kEnd);
    return page;
}

QDialog* makeFilmPage(QWidget* owner, const Film& film)
{
    auto* dialog = new FilmDialog(owner);
    // Named by its heading, the film's title, for a screen reader.
    dialog->setAccessibleName(QString::fromUtf16(film.title.text, film.title.length));
    dialog->setPage(filmPageText(film));
    return dialog;
}

int filmPage(QWidget* owner, const Film& film)
{
    std::unique_ptr<QDialog> dialog(makeFilmPage(owner, film));
    return dialog->exec() == QDialog::Accepted ? 1 : 0;
}
