#include "orbpack/xmltvimport.h"

#include "orbpack/channelchoice.h"
#include "orbpack/importinput.h"
#include "orbpack/logomap.h"
#include "orbpack/tvimport.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QXmlStreamReader>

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

// Some grabbers escape their texts twice ("&amp;#34;"): the references left
// in the text are read once more.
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
                    static const struct {
                        const char* name;
                        char16_t c;
                    } kNames[] = {{"quot", u'"'}, {"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"apos", u'\''}};
                    for (const auto& n : kNames) {
                        if (ref == QLatin1String(n.name)) {
                            code = n.c;
                            ok = true;
                        }
                    }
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
constexpr qint64 kMaxRun = 16 * 1024 * 1024;

// The bytes of the document on their way to the parser, watched for what
// would make the parser slow or large before it sees them.
class XmlGuard : public QIODevice {
public:
    explicit XmlGuard(QIODevice& inner) : inner_(inner) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return stopped() || (inner_.atEnd() && QIODevice::bytesAvailable() == 0); }
    const QString& problem() const { return problem_; }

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

    void scan(const char* data, qint64 size)
    {
        for (qint64 i = 0; i < size && !stopped(); ++i) {
            const char c = data[i];
            if (c == '\n')
                ++line_;
            ++run_;
            switch (state_) {
            case Text:
                if (c == '<') {
                    state_ = Open;
                    run_ = 0;
                } else if (run_ > kMaxRun) {
                    stop(QStringLiteral("a text longer than 16 MB, which no listing has"));
                }
                break;
            case Open:
                // Only the bytes after "<" tell what it opens.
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
                }
                break;
            case StartTag:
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
                    stop(QStringLiteral("a tag longer than 16 MB"));
                }
                break;
            case Quoted:
                if (c == quote_)
                    state_ = StartTag;
                else if (run_ > kMaxRun)
                    stop(QStringLiteral("an attribute longer than 16 MB"));
                break;
            case EndTag:
                if (c == '>') {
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
                    stop(QStringLiteral("a comment or declaration longer than 16 MB"));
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
            if (error)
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
        if (!undeclared_.isEmpty())
            notes << QStringLiteral("channel(s) %1 have programmes but no <channel> element; their ids serve as names")
                         .arg(undeclared_.join(QStringLiteral(", ")));
        return true;
    }

private:
    // The element's text with that of any elements inside it, read in a
    // loop: a document may nest elements as deep as it likes.
    QString text()
    {
        const QString element = xml_.name().toString();
        QString out;
        int depth = 0;
        while (!xml_.atEnd()) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                out += xml_.text();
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
                names << text();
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
        while (xml_.readNextStartElement()) {
            const QStringView name = xml_.name();
            if (name == QLatin1String("title")) {
                attributes = xml_.attributes();
                title.offer(attributes, text());
            } else if (name == QLatin1String("sub-title")) {
                attributes = xml_.attributes();
                subTitle.offer(attributes, text());
            } else if (name == QLatin1String("desc")) {
                attributes = xml_.attributes();
                desc.offer(attributes, text());
            } else if (name == QLatin1String("category")) {
                categories << text();
            } else {
                xml_.skipCurrentElement();
            }
        }
        if (xml_.hasError())
            return;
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
    QXmlStreamReader xml_;
    QTimeZone zone_;
    TvListing& listing_;
    int badTimes_ = 0;
    qint64 firstBadLine_ = 0;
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
    if (!options.channels.isEmpty()) {
        if (!choice.load(options.channels, &error)) {
            printError(error);
            return 1;
        }
        listing.setChoice(&choice);
    }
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
