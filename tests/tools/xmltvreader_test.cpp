// The XMLTV reader on documents in memory: HTML's entities, read the same
// with a DOCTYPE and without, and where a byte that is not UTF-8 stands.
#include "orbpack/logomap.h"
#include "orbpack/tvimport.h"
#include "orbpack/xmltvimport.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What readDocument returns: whether the read succeeded, the error text on failure, and on success
// the programme texts in listing order.
struct Read {
    bool ok = false;
    QString error;
    QStringList texts;  // each programme's text as written
};

// Reads document with UTC as the zone. Only a successful read is finished, here with an invalid
// date, 0 and an empty LogoMap; the texts of every item in every block are then collected.
Read readDocument(const QByteArray& document)
{
    QBuffer buffer;
    buffer.setData(document);
    buffer.open(QIODevice::ReadOnly);
    TvListing listing;
    QStringList notes;
    Read r;
    r.ok = readXmltv(buffer, QTimeZone::utc(), listing, notes, &r.error);
    if (r.ok) {
        const TvSource source = listing.finish(QDate(), 0, LogoMap(), notes);
        for (const TvSourceBlock& block : source.blocks)
            for (const TvSourceItem& item : block.items)
                r.texts << item.text;
    }
    return r;
}

constexpr char kDoctype[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n";
constexpr char kPlain[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Builds one channel "a" and one programme starting 2026-12-16 19:00 UTC. The title bytes go in
// exactly as given, so tests can place raw entities or bytes there.
QByteArray withTitle(const char* head, const QByteArray& title)
{
    return head + QByteArray("<tv><channel id=\"a\"><display-name>A</display-name></channel>\n"
                             "<programme start=\"20261216190000 +0000\" channel=\"a\"><title>")
        + title + "</title></programme></tv>\n";
}

// Each title is read under both heads. HTML's named entities resolve just as XML's own do, and
// "&lt;b&gt;" stays the text <b>, not an element.
TEST(XmltvReader, HtmlEntitiesBecomeTheirCharactersWithOrWithoutADoctype)
{
    struct Case {
        const char* what;
        QByteArray title;
        QString text;
    };
    // The case escaped twice shows "&amp;laquo;" and "&amp;#34;" resolving fully to « and a quote,
    // not to the entity text.
    const Case cases[] = {
        {"quotes, dashes and a space", "&laquo;Титаник&raquo; &mdash; фильм&nbsp;1997", u"«Титаник» — фильм 1997"_s},
        {"dots, an en dash and signs", "Итоги&hellip; 1&ndash;2 &copy; &reg; 20&deg;", u"Итоги… 1–2 © ® 20°"_s},
        {"XML's own", "&quot;Время&quot; &amp; &lt;Новости&gt; &apos;", u"\"Время\" & <Новости> '"_s},
        {"a less-than sign of HTML's table kept as text", "a &lt;b&gt; &euro;", u"a <b> €"_s},
        {"escaped twice", "&amp;laquo;Весна&amp;raquo; &amp;#34;", u"«Весна» \""_s},
    };
    for (const char* head : {kDoctype, kPlain}) {
        SCOPED_TRACE(head == kDoctype ? "with a DOCTYPE" : "without a DOCTYPE");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Read r = readDocument(withTitle(head, c.title));
            ASSERT_TRUE(r.ok) << r.error.toStdString();
            EXPECT_EQ(r.texts, QStringList{c.text});
        }
    }
}

// An unknown entity fails the read; the error names it and begins with the programme's line.
TEST(XmltvReader, AnEntityNobodyKnowsIsRefusedByName)
{
    for (const char* head : {kDoctype, kPlain}) {
        SCOPED_TRACE(head == kDoctype ? "with a DOCTYPE" : "without a DOCTYPE");
        const Read r = readDocument(withTitle(head, "Новости &bogus; дня"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(u"bogus"_s)) << r.error.toStdString();
        // The programme's line: after the declaration and the DOCTYPE.
        EXPECT_TRUE(r.error.startsWith(head == kDoctype ? u"line 4, column "_s : u"line 3, column "_s))
            << r.error.toStdString();
    }
    // One the document declares itself is its own.
    const Read declared = readDocument(
        withTitle("<?xml version=\"1.0\"?>\n<!DOCTYPE tv [<!ENTITY bogus \"Итоги\">]>\n", "Новости &bogus; дня"));
    // An entity from the document's internal subset is expanded, not refused.
    ASSERT_TRUE(declared.ok) << declared.error.toStdString();
    EXPECT_EQ(declared.texts, QStringList{u"Новости Итоги дня"_s});
}

// Qt's reader names the place its decoding of a block began; the reader
// says where the byte stands.
TEST(XmltvReader, AByteThatIsNotUtf8IsReportedWhereItStands)
{
    struct Case {
        const char* what;
        QByteArray bad;
    };
    const Case cases[] = {
        {"a byte no UTF-8 has", "\xff"},
        {"a sequence cut short", "\xd0 "},
        {"an overlong form", "\xc0\xaf"},
        {"a surrogate", "\xed\xa0\x80"},
        {"a code past U+10FFFF", "\xf4\x90\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = "  <programme start=\"20261216190000 +0000\" channel=\"a\"><title>Но";
        const QByteArray document = QByteArray(kPlain) + "<tv>\n<channel id=\"a\"><display-name>Первый</display-name></channel>\n\n"
            + before + c.bad + "вости</title></programme>\n</tv>\n";
        const Read r = readDocument(document);
        EXPECT_FALSE(r.ok);
        // Columns count QString characters from 1, so "Но" counts as two and the column is that of
        // the bad byte itself.
        const QString where = u"line 5, column %1: "_s.arg(QString::fromUtf8(before).size() + 1);
        EXPECT_TRUE(r.error.startsWith(where)) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(u"not UTF-8 from the byte 0x"_s)) << r.error.toStdString();
    }
    // A document in another encoding is read in it.
    const Read cp1251 = readDocument("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                     "<tv><programme start=\"20261216190000 +0000\" channel=\"a\"><title>\xcd\xee\xe2\xee\xf1\xf2\xe8"
                                     "</title></programme></tv>");
    ASSERT_TRUE(cp1251.ok) << cp1251.error.toStdString();
    EXPECT_EQ(cp1251.texts, QStringList{u"Новости"_s});
}

// The texts of one programme share one bound, the writer's: a long text is
// cut there, and the cut is said.
TEST(XmltvReader, AProgrammesTextsTogetherAreCutAtTheWritersBound)
{
    // A 40 KB title, an 80 KB description with an <i/> element inside, and a second title "x"
    // together pass 64 KB, so the read cuts them and says so once.
    const QByteArray run(40 * 1024, 'a');
    QBuffer buffer;
    buffer.setData(withTitle(kPlain, run + "</title><desc>" + run + "<i/>" + run + "</desc><title>x"));
    buffer.open(QIODevice::ReadOnly);
    TvListing listing;
    QStringList notes;
    QString error;
    ASSERT_TRUE(readXmltv(buffer, QTimeZone::utc(), listing, notes, &error)) << error.toStdString();
    EXPECT_TRUE(notes.join(u'\n').contains(u"cut the texts of 1 programme at 64 KB"_s)) << notes.join(u'\n').toStdString();
    const TvSource source = listing.finish(QDate(), 0, LogoMap(), notes);
    ASSERT_EQ(source.blocks.value(0).items.size(), 1);
    // The kept text may run two characters past 64 KB.
    EXPECT_LE(source.blocks[0].items[0].text.size(), 64 * 1024 + 2);
}

}  // namespace
