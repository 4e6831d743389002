#include "orbpack/xmltvimport.h"

#include "orbpack/channelchoice.h"
#include "orbpack/importinput.h"
#include "orbpack/logomap.h"
#include "orbpack/tvimport.h"
#include "tvdata/payloadreader.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdio>

namespace {

int digitsAt(QStringView s, qsizetype at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        char16_t c = s[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Seconds east of UTC of an XMLTV zone: "+0300", "-05:00", "+03" or one of
// the abbreviations grabbers write. False when it is none of them.
bool zoneOffset(QStringView zone, int& seconds)
{
    if (zone.isEmpty()) {
        seconds = 0;  // XMLTV times without a zone are UTC
        return true;
    }
    if (zone[0] == u'+' || zone[0] == u'-') {
        QString digits = zone.mid(1).toString().remove(u':');
        int hours = digits.size() >= 2 ? digitsAt(digits, 0, 2) : -1;
        int minutes = digits.size() == 4 ? digitsAt(digits, 2, 2) : digits.size() == 2 ? 0 : -1;
        if (hours < 0 || minutes < 0 || hours > 14 || minutes > 59)
            return false;
        seconds = (zone[0] == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        return true;
    }
    struct Named {
        const char* name;
        int hours;
    };
    static const Named kNamed[] = {
        {"UTC", 0},  {"GMT", 0},  {"Z", 0},    {"UT", 0},   {"WET", 0},  {"BST", 1},  {"CET", 1},
        {"WEST", 1}, {"CEST", 2}, {"EET", 2},  {"EEST", 3}, {"MSK", 3},  {"MSD", 4},  {"EST", -5},
        {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7},
    };
    for (const Named& n : kNamed) {
        if (zone.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            seconds = n.hours * 3600;
            return true;
        }
    }
    return false;
}

// Seconds since the epoch of an XMLTV time "YYYYMMDD[hh[mm[ss]]] [zone]".
bool parseXmltvTime(QStringView text, qint64& utc)
{
    text = text.trimmed();
    qsizetype digits = 0;
    while (digits < text.size() && text[digits].isDigit())
        ++digits;
    if (digits != 8 && digits != 10 && digits != 12 && digits != 14)
        return false;
    QDate date(digitsAt(text, 0, 4), digitsAt(text, 4, 2), digitsAt(text, 6, 2));
    int hour = digits >= 10 ? digitsAt(text, 8, 2) : 0;
    int minute = digits >= 12 ? digitsAt(text, 10, 2) : 0;
    int second = digits >= 14 ? digitsAt(text, 12, 2) : 0;
    int offset = 0;
    if (!date.isValid() || hour > 23 || minute > 59 || second > 60 || !zoneOffset(text.mid(digits).trimmed(), offset))
        return false;
    utc = (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return true;
}

// The character of an HTML named entity ("laquo", "nbsp", "mdash"), from
// libxml2's table of HTML's entities; 0 when HTML has none of the name.
char32_t htmlEntity(QStringView name)
{
    if (name.isEmpty() || name.size() > 16)
        return 0;
    const QByteArray latin = name.toLatin1();
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(latin.constData()));
    return entity && QLatin1String(entity->name) == name ? entity->value : 0;
}

// Feeds write HTML's entities without declaring them, with a DOCTYPE or
// without: they are read as their characters either way.
class HtmlEntities : public QXmlStreamEntityResolver {
public:
    QString resolveUndeclaredEntity(const QString& name) override
    {
        const char32_t code = htmlEntity(name);
        if (code == 0)
            return {};
        // The replacement is read as markup again: the few characters that
        // would start markup go as character references.
        if (code == u'<' || code == u'&')
            return QStringLiteral("&#%1;").arg(uint(code));
        return QString::fromUcs4(&code, 1);
    }
};

// Some grabbers escape their texts twice ("&amp;#34;", "&amp;laquo;"): the
// references left in the text are read once more.
QString decodeLeftoverReferences(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            qsizetype end = text.indexOf(u';', i);
            if (end > i + 1 && end - i <= 10) {
                QStringView ref = QStringView(text).mid(i + 1, end - i - 1);
                char32_t code = 0;
                bool ok = false;
                if (ref.startsWith(u'#')) {
                    uint value = ref.size() > 1 && (ref[1] == u'x' || ref[1] == u'X') ? ref.mid(2).toUInt(&ok, 16)
                                                                                       : ref.mid(1).toUInt(&ok, 10);
                    ok = ok && value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
                    code = value;
                } else {
                    code = ref == QLatin1String("apos") ? char32_t(u'\'') : htmlEntity(ref);
                    ok = code != 0;
                }
                if (ok) {
                    out += QString::fromUcs4(&code, 1);
                    i = end;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// No XMLTV element has more than a handful of attributes; Qt's check for
// duplicates takes the square of their number, so an element with hundreds
// of thousands would hold the import for minutes.
constexpr int kMaxAttributes = 64;
// Markup inside a programme's texts is read through; nesting deeper than
// this is no listing.
constexpr int kMaxTextDepth = 32;
// Qt gathers a text, comment or CDATA run whole before handing it over: a
// run longer than any listing's would take memory out of step with the
// output.
constexpr qint64 kMaxRun = 1024 * 1024;
// The texts of one programme together (title, sub-title, description,
// categories, credits), in the file's bytes: a programme's text is cut at
// 64 KB when written, so sixteen times that is no listing, however it is
// split into runs or nested elements.
constexpr qint64 kMaxProgrammeBytes = 16 * qint64(PayloadReader::kMaxTextBytes);
// What a programme's texts keep while they are read: what the writer keeps.
constexpr qsizetype kMaxProgrammeText = qsizetype(PayloadReader::kMaxTextBytes);

// The bytes of the document on their way to the parser, watched for what
// would make the parser slow or large before it sees them.
class XmlGuard : public QIODevice {
public:
    explicit XmlGuard(QIODevice& inner) : inner_(inner) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return stopped() || (inner_.atEnd() && QIODevice::bytesAvailable() == 0); }
    const QString& problem() const { return problem_; }
    // Where the first byte that is no UTF-8 stood (line 0: none). Qt's
    // reader says where its decoding of a whole block began instead.
    qint64 badUtf8Line() const { return badLine_; }
    qint64 badUtf8Column() const { return badColumn_; }
    uchar badUtf8Byte() const { return badByte_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (stopped())
            return 0;
        const qint64 n = inner_.read(data, maxSize);
        if (n <= 0)
            return n < 0 ? 0 : n;
        scan(data, n);
        return stopped() ? 0 : n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    enum State { Text, Open, StartTag, Quoted, EndTag, Comment, CData, Pi, Declaration };

    bool stopped() const { return !problem_.isEmpty(); }

    // One more byte of UTF-8: the place of the first that can't be one.
    void checkUtf8(uchar c)
    {
        bool bad = false;
        // A sequence that breaks off is reported where it began.
        qint64 line = line_, column = column_ + 1;
        uchar byte = c;
        if (pending_ > 0) {
            if (c < low_ || c > high_) {
                bad = true;
                pending_ = 0;
                line = leadLine_;
                column = leadColumn_;
                byte = leadByte_;
            } else {
                --pending_;
                low_ = 0x80;
                high_ = 0xBF;
            }
        } else if (c >= 0x80) {
            low_ = 0x80;
            high_ = 0xBF;
            leadLine_ = line_;
            leadColumn_ = column_ + 1;
            leadByte_ = c;
            if (c >= 0xC2 && c <= 0xDF) {
                pending_ = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                pending_ = 2;
                low_ = c == 0xE0 ? 0xA0 : 0x80;
                high_ = c == 0xED ? 0x9F : 0xBF;
            } else if (c >= 0xF0 && c <= 0xF4) {
                pending_ = 3;
                low_ = c == 0xF0 ? 0x90 : 0x80;
                high_ = c == 0xF4 ? 0x8F : 0xBF;
            } else {
                bad = true;
            }
        }
        if (bad && badLine_ == 0) {
            badLine_ = line;
            badColumn_ = column;
            badByte_ = byte;
        }
        // Columns count characters: continuation bytes add none.
        if (c == '\n') {
            column_ = 0;
        } else if ((c & 0xC0) != 0x80 || bad) {
            ++column_;
        }
    }

    // The texts of a <programme> element, counted in the file's bytes.
    void programmeText()
    {
        if (inProgramme_ && ++programmeBytes_ > kMaxProgrammeBytes)
            stop(QStringLiteral("the programme that starts on line %1 has more than %2 KB of text, which no listing has")
                     .arg(programmeLine_)
                     .arg(kMaxProgrammeBytes / 1024));
    }

    // The name of the tag being read, as far as it tells a <programme>.
    void tagName(char c)
    {
        if (nameDone_)
            return;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/')
            nameDone_ = true;
        else if (name_.size() < 16)
            name_ += c;
        else
            nameDone_ = true;
    }

    void scan(const char* data, qint64 size)
    {
        for (qint64 i = 0; i < size && !stopped(); ++i) {
            const char c = data[i];
            checkUtf8(static_cast<uchar>(c));
            if (c == '\n')
                ++line_;
            ++run_;
            switch (state_) {
            case Text:
                if (c == '<') {
                    state_ = Open;
                    run_ = 0;
                } else if (run_ > kMaxRun) {
                    stop(QStringLiteral("a text longer than 1 MB, which no listing has"));
                } else {
                    programmeText();
                }
                break;
            case Open:
                // Only the bytes after "<" tell what it opens.
                name_.clear();
                nameDone_ = false;
                lastInTag_ = 0;
                if (c == '/') {
                    state_ = EndTag;
                } else if (c == '?') {
                    state_ = Pi;
                } else if (c == '!') {
                    state_ = Declaration;
                    tail_.clear();
                } else {
                    state_ = StartTag;
                    attributes_ = 0;
                    tagName(c);
                }
                break;
            case StartTag:
                tagName(c);
                if (c == '>') {
                    if (name_ == "programme" && lastInTag_ != '/') {
                        inProgramme_ = true;
                        programmeBytes_ = 0;
                        programmeLine_ = line_;
                    }
                } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                    lastInTag_ = c;
                }
                if (c == '"' || c == '\'') {
                    quote_ = c;
                    state_ = Quoted;
                } else if (c == '=' && ++attributes_ > kMaxAttributes) {
                    stop(QStringLiteral("an element with more than %1 attributes, which XMLTV never has")
                             .arg(kMaxAttributes));
                } else if (c == '>') {
                    state_ = Text;
                    run_ = 0;
                } else if (run_ > kMaxRun) {
                    stop(QStringLiteral("a tag longer than 1 MB"));
                }
                break;
            case Quoted:
                if (c == quote_)
                    state_ = StartTag;
                else if (run_ > kMaxRun)
                    stop(QStringLiteral("an attribute longer than 1 MB"));
                break;
            case EndTag:
                tagName(c);
                if (c == '>') {
                    if (name_ == "programme")
                        inProgramme_ = false;
                    state_ = Text;
                    run_ = 0;
                }
                break;
            case Declaration:
                // "<!--", "<![CDATA[" or a DOCTYPE.
                tail_ += c;
                if (tail_ == "--") {
                    state_ = Comment;
                    tail_.clear();
                } else if (tail_ == "[CDATA[") {
                    state_ = CData;
                    tail_.clear();
                } else if (!QByteArray("--").startsWith(tail_) && !QByteArray("[CDATA[").startsWith(tail_)) {
                    // A DOCTYPE: its internal subset is the parser's to judge.
                    state_ = Pi;
                    tail_.clear();
                }
                break;
            case Comment:
            case CData:
            case Pi: {
                const char* end = state_ == Comment ? "-->" : state_ == CData ? "]]>" : ">";
                tail_ += c;
                if (tail_.size() > 3)
                    tail_.remove(0, tail_.size() - 3);
                if (tail_.endsWith(end)) {
                    state_ = Text;
                    run_ = 0;
                    tail_.clear();
                } else if (run_ > kMaxRun) {
                    stop(state_ == CData ? QStringLiteral("a text longer than 1 MB, which no listing has")
                                         : QStringLiteral("a comment or declaration longer than 1 MB"));
                } else if (state_ == CData) {
                    programmeText();
                }
                break;
            }
            }
        }
    }

    void stop(const QString& what) { problem_ = QStringLiteral("line %1: %2").arg(line_).arg(what); }

    QIODevice& inner_;
    State state_ = Text;
    char quote_ = 0;
    int attributes_ = 0;
    qint64 run_ = 0;
    qint64 line_ = 1;
    QByteArray tail_;
    QString problem_;
    QByteArray name_;
    bool nameDone_ = false;
    char lastInTag_ = 0;
    bool inProgramme_ = false;
    qint64 programmeBytes_ = 0;
    qint64 programmeLine_ = 0;
    int pending_ = 0;
    uchar low_ = 0x80, high_ = 0xBF;
    qint64 column_ = 0;
    qint64 leadLine_ = 0;
    qint64 leadColumn_ = 0;
    uchar leadByte_ = 0;
    qint64 badLine_ = 0;
    qint64 badColumn_ = 0;
    uchar badByte_ = 0;
};

// The first text of an element that may come once per language; a Russian
// one is preferred.
struct LangText {
    QString text;
    bool russian = false;
    bool set = false;

    void offer(const QXmlStreamAttributes& attributes, const QString& value)
    {
        bool ru = attributes.value(QLatin1String("lang")).startsWith(QLatin1String("ru"), Qt::CaseInsensitive);
        if (!set || (ru && !russian)) {
            text = value;
            russian = ru;
            set = true;
        }
    }
};

class XmltvReader {
public:
    XmltvReader(QIODevice& device, const QTimeZone& zone, TvListing& listing)
        : guard_(device), xml_(&guard_), zone_(zone), listing_(listing)
    {
        xml_.setEntityResolver(&entities_);
    }

    bool read(QStringList& notes, QString* error)
    {
        if (xml_.readNextStartElement()) {
            if (xml_.name() != QLatin1String("tv")) {
                xml_.raiseError(QStringLiteral("the root element is <%1>, not <tv>: this is not XMLTV").arg(xml_.name()));
            } else {
                while (xml_.readNextStartElement()) {
                    if (xml_.name() == QLatin1String("channel"))
                        readChannel();
                    else if (xml_.name() == QLatin1String("programme"))
                        readProgramme();
                    else
                        xml_.skipCurrentElement();
                }
            }
        }
        while (!xml_.hasError() && !xml_.atEnd())
            xml_.readNext();
        if (!guard_.problem().isEmpty()) {
            if (error)
                *error = guard_.problem();
            return false;
        }
        if (xml_.hasError()) {
            if (!error)
                return false;
            if (guard_.badUtf8Line() > 0 && xml_.errorString().contains(QLatin1String("encoded")))
                *error = QStringLiteral("line %1, column %2: not UTF-8 from the byte 0x%3 on (%4)")
                             .arg(guard_.badUtf8Line())
                             .arg(guard_.badUtf8Column())
                             .arg(guard_.badUtf8Byte(), 2, 16, QLatin1Char('0'))
                             .arg(xml_.errorString());
            else
                *error = QStringLiteral("line %1, column %2: %3")
                             .arg(xml_.lineNumber())
                             .arg(xml_.columnNumber())
                             .arg(xml_.errorString());
            return false;
        }
        if (badTimes_)
            notes << QStringLiteral("left out %1 programme(s) without a start or channel that can be read (first at line %2)")
                         .arg(badTimes_)
                         .arg(firstBadLine_);
        if (cutTexts_)
            notes << QStringLiteral("cut the texts of %1 at 64 KB, the most a programme keeps (first at line %2)")
                         .arg(countText(cutTexts_, "programme", "programmes"))
                         .arg(firstCutLine_);
        if (!undeclared_.isEmpty())
            notes << QStringLiteral("channel(s) %1 have programmes but no <channel> element; their ids serve as names")
                         .arg(undeclared_.join(QStringLiteral(", ")));
        return true;
    }

private:
    // The element's text with that of any elements inside it, read in a
    // loop: a document may nest elements as deep as it likes. At most
    // `budget` characters are kept, the budget taken down by them; what is
    // past it is read and dropped, and `cut` set.
    QString text(qsizetype& budget, bool& cut)
    {
        const QString element = xml_.name().toString();
        QString out;
        int depth = 0;
        auto keep = [&](QStringView piece) {
            const qsizetype room = std::min(piece.size(), budget);
            if (room < piece.size())
                cut = true;
            out += piece.left(room);
            budget -= room;
        };
        while (!xml_.atEnd()) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::Characters:
                keep(xml_.text());
                break;
            case QXmlStreamReader::EntityReference:
                // An entity the document leaves to an outside DTD that no
                // table knows: its text can't be told, and a listing with
                // words silently missing is no listing.
                if (xml_.text().isEmpty()) {
                    xml_.raiseError(QStringLiteral("the entity &%1; is declared nowhere and is not one of HTML's")
                                        .arg(xml_.name()));
                    return {};
                }
                keep(xml_.text());
                break;
            case QXmlStreamReader::StartElement:
                if (++depth > kMaxTextDepth) {
                    xml_.raiseError(QStringLiteral("elements nested more than %1 deep inside <%2>, which no listing has")
                                        .arg(kMaxTextDepth)
                                        .arg(element));
                    return {};
                }
                break;
            case QXmlStreamReader::EndElement:
                if (depth-- == 0)
                    return decodeLeftoverReferences(out);
                break;
            case QXmlStreamReader::Invalid:
                return {};
            default:
                break;
            }
        }
        return {};
    }

    void readChannel()
    {
        const QString id = xml_.attributes().value(QLatin1String("id")).toString();
        LangText name;
        QStringList names;
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("display-name")) {
                QXmlStreamAttributes attributes = xml_.attributes();
                qsizetype budget = kMaxProgrammeText;
                bool cut = false;
                names << text(budget, cut);
                name.offer(attributes, names.back());
            } else {
                xml_.skipCurrentElement();
            }
        }
        if (!xml_.hasError())
            listing_.declareChannel(id, names, listing_.fitter.fit(name.text));
    }

    void readProgramme()
    {
        const qint64 line = xml_.lineNumber();
        QXmlStreamAttributes attributes = xml_.attributes();
        const QString channelKey = attributes.value(QLatin1String("channel")).toString();
        // A channel left out of the choice costs its parse, not its texts.
        if (!channelKey.isEmpty() && !listing_.wants(channelKey)) {
            xml_.skipCurrentElement();
            return;
        }
        qint64 utc = 0;
        bool timed = parseXmltvTime(attributes.value(QLatin1String("start")), utc);
        LangText title, subTitle, desc;
        QStringList categories;
        // One budget for all the texts of the programme, however many.
        qsizetype budget = kMaxProgrammeText;
        bool cut = false;
        while (xml_.readNextStartElement()) {
            const QStringView name = xml_.name();
            if (name == QLatin1String("title")) {
                attributes = xml_.attributes();
                title.offer(attributes, text(budget, cut));
            } else if (name == QLatin1String("sub-title")) {
                attributes = xml_.attributes();
                subTitle.offer(attributes, text(budget, cut));
            } else if (name == QLatin1String("desc")) {
                attributes = xml_.attributes();
                desc.offer(attributes, text(budget, cut));
            } else if (name == QLatin1String("category")) {
                categories << text(budget, cut);
            } else {
                xml_.skipCurrentElement();
            }
        }
        if (xml_.hasError())
            return;
        if (cut && cutTexts_++ == 0)
            firstCutLine_ = line;
        if (!timed || channelKey.isEmpty()) {
            if (badTimes_++ == 0)
                firstBadLine_ = line;
            return;
        }
        int channel = listing_.findChannel(channelKey);
        if (channel < 0) {
            channel = listing_.channel(channelKey, QString());
            undeclared_ << channelKey;
        }
        QString heading = listing_.fitter.fit(title.text);
        int category = takeTitlePrefixCategory(heading);
        if (category == 0)
            category = categoryFromNames(categories);
        QDateTime local = QDateTime::fromSecsSinceEpoch(utc, zone_);
        listing_.addProgramme(channel, local.date(), local.time().hour() * 60 + local.time().minute(), category,
                              joinProgrammeText(heading, listing_.fitter.fit(subTitle.text),
                                                listing_.fitter.fit(desc.text)));
    }

    XmlGuard guard_;
    HtmlEntities entities_;
    QXmlStreamReader xml_;
    QTimeZone zone_;
    TvListing& listing_;
    int badTimes_ = 0;
    qint64 firstBadLine_ = 0;
    int cutTexts_ = 0;
    qint64 firstCutLine_ = 0;
    QStringList undeclared_;
};

}  // namespace

bool readXmltv(QIODevice& device, const QTimeZone& zone, TvListing& listing, QStringList& notes, QString* error)
{
    return XmltvReader(device, zone, listing).read(notes, error);
}

int xmltvCommand(const QStringList& args)
{
    ImportOptions options;
    QString error;
    if (!parseImportOptions(args, OptionZone | OptionRange | OptionChannels, options, &error)) {
        printError(error);
        std::fprintf(stderr, "usage: orbpack xmltv FILE.xml|URL|- OUT.dat [--tz ZONE] [--from YYYY-MM-DD] [--days N] "
                             "[--logos FILE] [--channels FILE]\n");
        return 2;
    }
    LogoMap logos;
    if (!loadLogoMap(options, logos, &error)) {
        printError(QStringLiteral("can't read the logo map %1").arg(error));
        return 1;
    }
    ImportInput input("xmltv", options, args);
    if (int code = input.open(); code >= 0)
        return code;
    TvListing listing;
    ChannelChoice choice;
    if (!takeChannelChoice(options, choice, listing))
        return 1;
    QStringList notes;
    const bool read = readXmltv(input.device(), options.zone, listing, notes, &error);
    if (input.device().failed()) {
        printError(QStringLiteral("%1: %2").arg(input.shown(), input.device().failure()));
        return 1;
    }
    if (!read) {
        printError(QStringLiteral("%1 is not well-formed XMLTV: %2").arg(input.shown(), error));
        return 1;
    }
    for (const QString& note : notes)
        printError(QStringLiteral("%1: %2").arg(input.shown(), note));
    if (!choice.isEmpty() && listing.channelCount() == 0) {
        printError(QStringLiteral("%1: no line of the channel list %2 names a channel of the feed; %3 left as it was")
                       .arg(input.shown(), options.channels, options.output));
        return 1;
    }
    const int code = writeTvListing(listing, options, logos, input.shown());
    if (code == 0)
        input.remember();
    return code;
}
