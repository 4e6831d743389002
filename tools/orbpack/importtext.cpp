/*
 * Brings outside listing text into code page 1251 and derives categories from it.
 * Cp1251Fitter::fit composes combining accents only when the text needs it, then fitComposed folds
 * blanks to single spaces and maps each character the code page lacks, first through the kNear
 * table, then through compatibility decomposition, else to "?". Each substitution is counted, and
 * at most five distinct examples of each kind are kept for report(). The counts grow over every
 * call, so one fitter used for a whole import reports on all of it at once. The free functions
 * join programme texts and map grabbers' category names or title prefixes to the categories 1-5.
 */
#include "orbpack/importtext.h"

#include "platform/codepage1251.h"

namespace {

// The mapped byte is thrown away; only whether unicodeToCp1251 finds one matters.
bool inCp1251(char16_t unit)
{
    std::uint8_t byte = 0;
    return unicodeToCp1251(unit, byte);
}

// One replacement: `to` is what the character `from` is written as, and an empty `to` drops it.
struct Near {
    char32_t from;
    const char16_t* to;
};

// Letters of Cyrillic alphabets beyond Russian, Ukrainian and Belarusian,
// dashes, the markers some grabbers put before titles, and invisible marks;
// everything else goes through decomposition.
constexpr Near kNear[] = {
    {0x04D8, u"А"}, {0x04D9, u"а"}, {0x0492, u"Г"}, {0x0493, u"г"}, {0x049A, u"К"}, {0x049B, u"к"},
    {0x04A2, u"Н"}, {0x04A3, u"н"}, {0x04E8, u"О"}, {0x04E9, u"о"}, {0x04B0, u"У"}, {0x04B1, u"у"},
    {0x04AE, u"У"}, {0x04AF, u"у"}, {0x04BA, u"Х"}, {0x04BB, u"х"}, {0x0496, u"Ж"}, {0x0497, u"ж"},
    {0x04A4, u"Н"}, {0x04A5, u"н"}, {0x04E2, u"И"}, {0x04E3, u"и"}, {0x04EE, u"У"}, {0x04EF, u"у"},
    {0x0498, u"З"}, {0x0499, u"з"}, {0x04AA, u"С"}, {0x04AB, u"с"}, {0x04C0, u"I"}, {0x04CF, u"I"},
    {0x2010, u"-"}, {0x2011, u"-"}, {0x2012, u"-"}, {0x2015, u"—"}, {0x2212, u"-"}, {0x2032, u"'"},
    {0x2033, u"\""}, {0x00D7, u"x"}, {0x2044, u"/"}, {0x00BD, u"1/2"}, {0x00BC, u"1/4"}, {0x00BE, u"3/4"},
    {0x201F, u"\""}, {0x201B, u"'"}, {0x00B4, u"'"}, {0x02BC, u"'"}, {0x2024, u"."}, {0x2027, u"-"},
    {0x22D7, u">"}, {0x25B6, u">"}, {0x25BA, u">"}, {0x2192, u"->"}, {0x2605, u"*"}, {0x2606, u"*"},
    {0x200B, u""}, {0x200C, u""}, {0x200D, u""}, {0x200E, u""}, {0x200F, u""}, {0x2060, u""}, {0xFEFF, u""},
};

// The nearest code page 1251 text of a character the code page lacks
// (empty for marks that show nothing); false when there is none.
bool nearEquivalent(char32_t c, QString& out)
{
    // Cleared first, so a combining mark returns true with nothing to write, and the character
    // vanishes.
    out.clear();
    // An accent that composes with nothing: the letter before it stays.
    if (QChar::category(c) == QChar::Mark_NonSpacing || QChar::category(c) == QChar::Mark_Enclosing)
        return true;
    // The table is searched before decomposition because some of its characters decompose to
    // nothing usable: "ә" (U+04D9) has no decomposition and is reached only here.
    for (const Near& n : kNear) {
        if (n.from == c) {
            out = QString::fromUtf16(n.to);
            return true;
        }
    }
    // Compatibility decomposition splits "é" into "e" and U+0301; the accent is skipped below,
    // leaving "e".
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
    for (QChar d : decomposed) {
        if (d.category() == QChar::Mark_NonSpacing || d.category() == QChar::Mark_Enclosing
            || d.category() == QChar::Mark_SpacingCombining)
            continue;
        // One leftover character outside the code page makes the whole character unmappable; the
        // caller then writes "?" and ignores whatever `out` holds.
        if (d.isSurrogate() || !inCp1251(d.unicode()))
            return false;
        out += d;
    }
    // A decomposition made only of marks gives nothing to write, so it counts as no equivalent.
    return !out.isEmpty();
}

// C0 and C1 controls (tabs and line breaks included), DEL and the Unicode space characters, every
// one of them folded into one space by fitComposed.
bool isBlank(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u' ' || c == 0x00A0 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0x1680;
}

// Punctuation after which joinProgrammeText adds only a space, not ". ".
bool endsSentence(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == u'…' || c == u':' || c == u';' || c == u',';
}

}  // namespace

QString Cp1251Fitter::fit(QStringView text)
{
    // Letters written as a base and a combining accent ("и" + U+0306) are
    // composed first, so that "й" stays "й".
    for (QChar c : text) {
        // Only a character at or above U+0300 that the code page lacks can be a combining accent,
        // so text without one skips the normalized copy.
        if (c.unicode() >= 0x0300 && !inCp1251(c.unicode())) {
            const QString composed = text.toString().normalized(QString::NormalizationForm_C);
            return fitComposed(composed);
        }
    }
    return fitComposed(text);
}

QString Cp1251Fitter::fitComposed(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // A pending space, set only once something has been written and output only before the next
    // visible character, so leading and trailing blanks vanish: "  a \t b  " becomes "a b".
    bool space = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (isBlank(c)) {
            space = !out.isEmpty();
            continue;
        }
        if (space) {
            out += u' ';
            space = false;
        }
        // ASCII and the Cyrillic letters А to я are taken without a lookup; "Ё", "ё" and the other
        // code page characters go through inCp1251.
        if (c < 0x80 || (c >= 0x0410 && c <= 0x044F) || inCp1251(c)) {
            out += QChar(c);
            continue;
        }
        char32_t code = c;
        QString original(QChar{c});
        // A valid surrogate pair becomes one code point, so an emoji is counted and noted once; a
        // lone surrogate stays as its unit and is written as "?".
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            code = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            original += text[++i];
        }
        QString near;
        if (!QChar::isSurrogate(code) && nearEquivalent(code, near)) {
            ++nearCount_;
            note(nearExamples_, QStringLiteral("%1 as \"%2\"").arg(original, near));
            out += near;
        } else {
            ++replacedCount_;
            // Code 0x3B1 ("α", which decomposes to itself) is noted as "U+03B1": padded to four
            // digits, then upper-cased.
            note(replacedExamples_, QStringLiteral("U+%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0')).toUpper());
            out += u'?';
        }
    }
    return out;
}

// The counts still cover every change; only the examples stop at five distinct ones.
void Cp1251Fitter::note(QList<QString>& examples, const QString& example)
{
    if (examples.size() < 5 && !examples.contains(example))
        examples.append(example);
}

// Three near equivalents and one "?" give "characters that code page 1251 lacks: 3 written as near
// equivalents (...); 1 written as "?" (U+03B1)".
QString Cp1251Fitter::report() const
{
    QStringList parts;
    if (nearCount_)
        parts << QStringLiteral("%1 written as near equivalents (%2)").arg(nearCount_).arg(nearExamples_.join(QStringLiteral(", ")));
    if (replacedCount_)
        parts << QStringLiteral("%1 written as \"?\" (%2)").arg(replacedCount_).arg(replacedExamples_.join(QStringLiteral(", ")));
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("characters that code page 1251 lacks: %1").arg(parts.join(QStringLiteral("; ")));
}

// "Новости", "" and "Итоги дня" give "Новости. Итоги дня", while "Что? Где?" and "Игра" give "Что?
// Где? Игра", since a part already ending in punctuation gets no full stop.
QString joinProgrammeText(const QString& title, const QString& subTitle, const QString& description)
{
    QString out;
    for (const QString* part : {&title, &subTitle, &description}) {
        if (part->isEmpty())
            continue;
        if (!out.isEmpty())
            out += endsSentence(out.back()) ? QStringLiteral(" ") : QStringLiteral(". ");
        out += *part;
    }
    return out;
}

// Lower-cased substring matches, each flag set by any of the names. Animated wins over everything,
// becoming 3 when a series name is also present: {"Мультсериал"} holds "мульт" and "сериал" and
// gives 3. Documentary then beats series, and series beats film, so {"Documentary", "Film"} gives
// 2.
int categoryFromNames(const QStringList& names)
{
    bool animated = false, series = false, documentary = false, film = false;
    for (const QString& name : names) {
        const QString n = name.toLower();
        auto has = [&n](const char16_t* word) { return n.contains(QString::fromUtf16(word)); };
        animated = animated || has(u"мульт") || has(u"анимац") || has(u"аниме") || has(u"animat")
            || has(u"cartoon") || has(u"anime");
        series = series || has(u"сериал") || has(u"series") || has(u"serial") || has(u"sitcom") || has(u"ситком")
            || has(u"soap");
        documentary = documentary || has(u"документ") || has(u"док. ") || has(u"documentar");
        film = film || has(u"фильм") || has(u"кино") || has(u"movie") || has(u"film");
    }
    if (animated)
        return series ? 3 : 5;
    if (documentary)
        return 2;
    if (series)
        return 4;
    return film ? 1 : 0;
}

int takeTitlePrefixCategory(QString& title)
{
    struct Prefix {
        const char16_t* text;
        int category;
    };
    static const Prefix kPrefixes[] = {
        {u"х/ф", 1}, {u"к/ф", 1}, {u"д/ф", 2}, {u"д/с", 2}, {u"м/с", 3}, {u"т/с", 4}, {u"м/ф", 5},
    };
    // The prefix is exactly three characters, then a space; the length of at least 5 leaves room
    // for a title after it.
    if (title.size() < 5 || title[3] != u' ')
        return 0;
    const QString head = title.left(3).toLower();
    for (const Prefix& p : kPrefixes) {
        if (head == QString::fromUtf16(p.text)) {
            // "Х/ф Брат" becomes "Брат" with category 1; "Х/ф" followed only by spaces keeps its
            // title and gives 0.
            QString rest = title.mid(4).trimmed();
            if (rest.isEmpty())
                return 0;
            title = rest;
            return p.category;
        }
    }
    return 0;
}
