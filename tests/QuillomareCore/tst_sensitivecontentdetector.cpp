#include <QuillomareCore/SensitiveContentDetector.h>

#include "TestSupport.h"

#include <QRandomGenerator>

#include <unicode/regex.h>
#include <unicode/uchar.h>

using namespace QuillomareCore;
using namespace QuillomareTest;

namespace {

// Arabic-Indic digits for an ASCII digit string: the card expression matches them (Unicode \d),
// so only the checksum stands between them and a false alarm.
QString arabicIndic(const QString& asciiDigits)
{
    QString out;
    for (QChar c : asciiDigits)
        out += c.isDigit() ? QChar(0x0660 + (c.unicode() - '0')) : c;
    return out;
}

icu::UnicodeString toUnicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// The rules' answer on the engine they are written for, ICU's, asked directly with no flags: each
// rule's first match over the whole text, and for cards every match in turn until one passes the
// checksum. `failed` is set when the engine reports an error.
std::optional<SensitiveMatch> engineAnswer(const SensitiveContentDetector& detector, const QString& text, bool& failed)
{
    const icu::UnicodeString input = toUnicode(text);
    for (const auto& pattern : detector.patterns()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexMatcher matcher(toUnicode(pattern.expression.pattern()), input, 0, status);
        while (U_SUCCESS(status) && matcher.find(status)) {
            const qsizetype start = matcher.start(status);
            const qsizetype end = matcher.end(status);
            const SensitiveMatch match{pattern.label, TextRange{start, end - start}};
            if (pattern.label != QStringLiteral("Credit card"))
                return match;
            QString numbers;
            for (const uint codePoint : text.mid(start, end - start).toUcs4()) {
                if (u_charType(UChar32(codePoint)) == U_DECIMAL_DIGIT_NUMBER)
                    numbers += QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1);
            }
            if (SensitiveContentDetector::passesLuhn(numbers))
                return match;
        }
        failed = failed || U_FAILURE(status);
    }
    return std::nullopt;
}

QString describe(const std::optional<SensitiveMatch>& match)
{
    if (!match)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 at %2+%3").arg(match->label).arg(match->range->location).arg(match->range->length);
}

QString escaped(const QString& text)
{
    QString out;
    for (const uint codePoint : text.toUcs4())
        out += codePoint >= 0x20 && codePoint < 0x7F ? QString(QChar(codePoint))
                                                     : QStringLiteral("\\u{%1}").arg(codePoint, 0, 16);
    return out;
}

} // namespace

class SensitiveContentDetectorTest : public QObject
{
    Q_OBJECT
    const SensitiveContentDetector m_detector;

    // The scan against the engine on one text: the same token where the engine finds one (counted
    // in `matches`), no token where it finds none.
    void compareJwtScan(const auto& expression, const QString& text, int& matches) const
    {
        const auto expected = expression.match(text);
        const auto found = m_detector.firstMatch(text);
        if (!expected.hasMatch()) {
            QVERIFY2(!found || found->label != QStringLiteral("JWT"), qPrintable(text));
            return;
        }
        ++matches;
        QVERIFY2(found && found->label == QStringLiteral("JWT"), qPrintable(text));
        QCOMPARE(found->range,
                 std::optional<TextRange>(TextRange{expected.capturedStart(), expected.capturedLength()}));
    }

    // The detector against the engine on each text; all differences are listed at once.
    void compareWithTheEngine(const QStringList& texts) const
    {
        QStringList differences;
        for (const QString& text : texts) {
            bool failed = false;
            const auto expected = engineAnswer(m_detector, text, failed);
            QVERIFY2(!failed, qPrintable(escaped(text)));
            const auto found = m_detector.firstMatch(text);
            if (found != expected)
                differences << QStringLiteral("%1: %2, the engine %3").arg(escaped(text), describe(found), describe(expected));
        }
        QVERIFY2(differences.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 texts differ:\n").arg(differences.size()).arg(texts.size()) +
                            differences.first(std::min<qsizetype>(20, differences.size())).join(u'\n')));
    }

private Q_SLOTS:
    void allRulesCompileInOrder()
    {
        const QStringList expected{QStringLiteral("Private key"),    QStringLiteral("JWT"),
                                   QStringLiteral("Access token"),   QStringLiteral("AWS access key"),
                                   QStringLiteral("OpenAI key"),     QStringLiteral("Stripe key"),
                                   QStringLiteral("Credit card")};
        QCOMPARE(m_detector.patterns().size(), 7);
        QStringList labels;
        for (const auto& pattern : m_detector.patterns()) {
            QVERIFY2(pattern.expression.isValid(), qPrintable(pattern.expression.errorString()));
            labels << pattern.label;
        }
        QCOMPARE(labels, expected);
    }

    // `matched` is the part of the text the answer's range must cover; an empty label means no rule answers.
    void firstMatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("matched");

        const QString pem = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----");
        const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U");

        QTest::newRow("pem rsa") << pem + QStringLiteral("\nMIIEowIBAAKCAQEA\n") << "Private key" << pem;
        QTest::newRow("pem pkcs8") << "x -----BEGIN PRIVATE KEY----- y" << "Private key" << "-----BEGIN PRIVATE KEY-----";
        QTest::newRow("pem public") << "-----BEGIN PUBLIC KEY-----" << "" << "";
        QTest::newRow("pem lower case") << "-----begin rsa private key-----" << "" << "";
        QTest::newRow("pgp private block")
            << "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF0..." << "Private key" << "-----BEGIN PGP PRIVATE KEY BLOCK-----";
        QTest::newRow("pgp public block") << "-----BEGIN PGP PUBLIC KEY BLOCK-----" << "" << "";
        QTest::newRow("pgp message") << "-----BEGIN PGP MESSAGE-----" << "" << "";

        QTest::newRow("jwt") << "Bearer " + jwt << "JWT" << jwt;
        QTest::newRow("jwt short segment") << "eyJhbGciOi.eyJzdWIi.abcdefghij" << "" << "";
        QTest::newRow("jwt inside word") << "xeyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.dozjgNryP4J3" << "" << "";

        QTest::newRow("token api_key colon") << "api_key: abcd1234efgh" << "Access token" << "api_key: abcd1234efgh";
        QTest::newRow("token mixed case") << "PassWord: Tr0ub4dor&3" << "Access token" << "PassWord: Tr0ub4dor&3";
        QTest::newRow("token upper case") << "ACCESS-TOKEN=abcdefgh" << "Access token" << "ACCESS-TOKEN=abcdefgh";
        QTest::newRow("token exactly eight") << "pwd=12345678 rest" << "Access token" << "pwd=12345678";
        QTest::newRow("token apostrophe") << "client_secret = 'abcdefgh'" << "Access token" << "client_secret = 'abcdefgh";
        QTest::newRow("token double quote") << "secret: \"s3cr3tvalue\"" << "Access token" << "secret: \"s3cr3tvalue";
        QTest::newRow("token value three") << "password=abc" << "" << "";
        QTest::newRow("token value seven") << "passwd: abcdefg" << "" << "";
        QTest::newRow("token blank in value") << "password: 'abc def ghi'" << "" << "";
        QTest::newRow("token two quotes") << "password=\"'abcdefgh'\"" << "" << "";
        QTest::newRow("token keyword inside word") << "mypassword=abcdefghij" << "" << "";
        QTest::newRow("token no separator") << "password is hunter2hunter2" << "" << "";

        QTest::newRow("aws") << "key AKIAIOSFODNN7EXAMPLE end" << "AWS access key" << "AKIAIOSFODNN7EXAMPLE";
        QTest::newRow("aws lower-case letter") << "AKIAIOSFODNN7eXAMPLE" << "" << "";
        QTest::newRow("aws fifteen") << "AKIAIOSFODNN7EXAMPL" << "" << "";
        QTest::newRow("aws seventeen") << "AKIAIOSFODNN7EXAMPLEX" << "" << "";
        const QString awsSecret = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
        QTest::newRow("aws secret credentials file")
            << "[default]\naws_secret_access_key = " + awsSecret + "\n" << "AWS access key"
            << "aws_secret_access_key = " + awsSecret;
        QTest::newRow("aws secret environment") << "export AWS_SECRET_ACCESS_KEY=\"" + awsSecret + "\"" << "AWS access key"
                                                << "AWS_SECRET_ACCESS_KEY=\"" + awsSecret;
        QTest::newRow("aws secret too short") << "aws_secret_access_key = " + awsSecret.left(39) << "" << "";
        QTest::newRow("aws secret too long") << "aws_secret_access_key = " + awsSecret + "X" << "" << "";
        QTest::newRow("aws secret not assigned") << "set aws_secret_access_key in ~/.aws/credentials" << "" << "";

        // Names in quotes, as JSON, YAML, INI files and programs write them.
        QTest::newRow("aws secret json") << "{\"aws_secret_access_key\": \"" + awsSecret + "\"}" << "AWS access key"
                                         << "aws_secret_access_key\": \"" + awsSecret;
        QTest::newRow("aws secret cli output")
            << "{\"AccessKeyId\": \"ASIAIOSFODNN7EXAMPLE\",\n \"SecretAccessKey\": \"" + awsSecret + "\"}"
            << "AWS access key" << "SecretAccessKey\": \"" + awsSecret;
        QTest::newRow("aws secret sdk settings") << "secretAccessKey: '" + awsSecret + "'," << "AWS access key"
                                                 << "secretAccessKey: '" + awsSecret;
        QTest::newRow("aws secret without prefix") << "secret_access_key = \"" + awsSecret + "\"" << "AWS access key"
                                                   << "secret_access_key = \"" + awsSecret;
        QTest::newRow("aws secret python") << "{'aws_secret_access_key':'" + awsSecret + "'}" << "AWS access key"
                                           << "aws_secret_access_key':'" + awsSecret;
        QTest::newRow("aws secret json empty") << "{\"SecretAccessKey\": \"\"}" << "" << "";
        QTest::newRow("aws secret named in prose") << "The SecretAccessKey field is shown once." << "" << "";
        QTest::newRow("token json") << "{\"password\": \"hunter2hunter2\"}" << "Access token"
                                    << "password\": \"hunter2hunter2";
        QTest::newRow("token json compact") << "{\"api_key\":\"abcd1234efgh\"}" << "Access token"
                                            << "api_key\":\"abcd1234efgh";
        QTest::newRow("token ini quoted name") << "\"client_secret\" = \"abcdefgh12\"" << "Access token"
                                               << "client_secret\" = \"abcdefgh12";
        // The engine matches key words case-insensitively by case folding, beyond ASCII too.
        QTest::newRow("token name with long s") << "ſecret: abcdefgh" << "Access token" << "ſecret: abcdefgh";
        QTest::newRow("token name with sharp s") << "PAẞWORD: hunter2hunter2" << "Access token"
                                                 << "PAẞWORD: hunter2hunter2";
        QTest::newRow("token name with kelvin sign") << "api_\u212Aey=abcd1234efgh" << "Access token"
                                                     << "api_\u212Aey=abcd1234efgh";
        QTest::newRow("token json short value") << "{\"password\": \"abc\"}" << "" << "";
        QTest::newRow("token quoted in prose") << "the word \"password\" is not a password" << "" << "";

        QTest::newRow("openai") << "sk-abcdefghijklmnopqrstuvwx" << "OpenAI key" << "sk-abcdefghijklmnopqrstuvwx";
        QTest::newRow("openai project") << "OPENAI sk-proj-Ab3_De6-Gh9Jk2Mn5Pq8" << "OpenAI key" << "sk-proj-Ab3_De6-Gh9Jk2Mn5Pq8";
        QTest::newRow("openai twenty-three") << "sk-abcdefghijklmnopqrstuvw" << "" << "";

        QTest::newRow("stripe live") << "sk_live_4eC39HqLyjWDarjtT1zdp7dc" << "Stripe key" << "sk_live_4eC39HqLyjWDarjtT1zdp7dc";
        QTest::newRow("stripe restricted test") << "rk_test_abcdefghijklmnop" << "Stripe key" << "rk_test_abcdefghijklmnop";
        QTest::newRow("stripe publishable") << "pk_live_abcdefghijklmnop" << "" << "";
        QTest::newRow("stripe fifteen") << "sk_test_abcdefghijklmno" << "" << "";

        QTest::newRow("card plain") << "4242424242424242" << "Credit card" << "4242424242424242";
        QTest::newRow("card amex fifteen") << "amex 378282246310005." << "Credit card" << "378282246310005";
        QTest::newRow("card broken check digit") << "4111 1111 1111 1112" << "" << "";
        QTest::newRow("card twelve digits") << "order 1234 5678 9015" << "" << "";
        // The first sixteen digits are a valid card, but a run of twenty has no boundary to end on.
        QTest::newRow("card twenty unbroken") << "41111111111111110000" << "" << "";
        // Superscripts, fractions and circled numbers are not word characters: the number ends before them.
        QTest::newRow("card before superscript") << "Card 4111 1111 1111 1111²" << "Credit card" << "4111 1111 1111 1111";
        QTest::newRow("card before circled number") << "4111 1111 1111 1111①" << "Credit card" << "4111 1111 1111 1111";
        QTest::newRow("card before fraction") << "4111111111111111½" << "Credit card" << "4111111111111111";
        // A combining mark belongs to the digit before it, and a word boundary never falls before one.
        QTest::newRow("card before combining mark") << "4111 1111 1111 1111\u0301" << "" << "";
        QTest::newRow("token name before zero-width joiner") << "password\u200D=hunter2hunter2" << "" << "";
        QTest::newRow("token name before soft hyphen") << "password\u00AD=hunter2hunter2" << "" << "";
        QTest::newRow("stripe key before fullwidth low line") << "sk_live_4eC39HqLyjWDarjtT1zdp7dc＿" << "" << "";
        QTest::newRow("card twenty-four unbroken") << "424242424242424242424242" << "" << "";

        // Rule order decides, not where in the text a secret stands.
        QTest::newRow("jwt before pem") << jwt + "\n" + pem << "Private key" << pem;
        QTest::newRow("card before aws") << "4111 1111 1111 1111 AKIAIOSFODNN7EXAMPLE" << "AWS access key" << "AKIAIOSFODNN7EXAMPLE";
        QTest::newRow("stripe before aws") << "sk_live_4eC39HqLyjWDarjtT1zdp7dc AKIAIOSFODNN7EXAMPLE" << "AWS access key"
                                           << "AKIAIOSFODNN7EXAMPLE";
        QTest::newRow("card as password") << "password=4111111111111111" << "Access token" << "password=4111111111111111";

        // 😀 is two code units; 👍🏽 is four (two code points, each outside the BMP).
        QTest::newRow("aws after emoji") << "😀👍🏽 key AKIAIOSFODNN7EXAMPLE 🎉" << "AWS access key" << "AKIAIOSFODNN7EXAMPLE";
        QTest::newRow("card after emoji") << "💳💳💳 4111-1111-1111-1111 🎉" << "Credit card" << "4111-1111-1111-1111";
        QTest::newRow("token after emoji") << "🔑 token: password=hunter2hunter2 🎉" << "Access token"
                                           << "password=hunter2hunter2";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("plain prose") << "Meet me at 10:30 by gate 12, booking ref 8841." << "" << "";
    }

    void firstMatch()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(QString, matched);

        const std::optional<SensitiveMatch> match = m_detector.firstMatch(text);
        QCOMPARE(m_detector.isSensitive(text), !label.isEmpty());
        if (label.isEmpty()) {
            QVERIFY2(!match, match ? qPrintable(match->label) : "");
            return;
        }
        QVERIFY(match);
        QCOMPARE(match->label, label);
        QVERIFY(match->range);
        QCOMPARE(text.mid(match->range->location, match->range->length), matched);
    }

    void cardRangeCoversWholeWrittenNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<qsizetype>("length");

        QTest::newRow("blanks") << "Card: 4111 1111 1111 1111, exp 12/27" << qsizetype(6) << qsizetype(19);
        QTest::newRow("dashes") << "5555-5555-5555-4444" << qsizetype(0) << qsizetype(19);
        QTest::newRow("mixed separators") << "pay 4111 - 1111 1111-1111 now" << qsizetype(4) << qsizetype(21);
        QTest::newRow("line end") << "visa\n4242 4242 4242 4242" << qsizetype(5) << qsizetype(19);
    }

    void cardRangeCoversWholeWrittenNumber()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, location);
        QFETCH(qsizetype, length);

        const auto match = m_detector.firstMatch(text);
        QVERIFY(match);
        QCOMPARE(match->label, QStringLiteral("Credit card"));
        QVERIFY(match->range);
        QCOMPARE(match->range->location, location);
        QCOMPARE(match->range->length, length);

        // The same digits with the last one changed so the checksum fails.
        QString broken = text;
        const qsizetype last = location + length - 1;
        broken[last] = QChar(u'0' + (broken[last].digitValue() + 1) % 10);
        QVERIFY2(!m_detector.firstMatch(broken), qPrintable(broken));
    }

    void validCardAfterAFailingNumberIsFound()
    {
        // An order number that fails the checksum must not hide the card number after it.
        const QString valid = QStringLiteral("4111 1111 1111 1111");
        QVERIFY(m_detector.isSensitive(valid));
        for (const QString& before : {QStringLiteral("old 4111 1111 1111 1112, new "), QStringLiteral("4000 0000 0000 0001; "),
                                      QStringLiteral("order 1234 5678 9012 3456 shipped; card ")}) {
            const auto match = m_detector.firstMatch(before + valid);
            QVERIFY2(match, qPrintable(before));
            QCOMPARE(match->label, QStringLiteral("Credit card"));
            QCOMPARE(match->range, std::optional<TextRange>(TextRange{before.size(), valid.size()}));
        }
        // Two failing numbers in a row stay unflagged.
        QVERIFY(!m_detector.firstMatch(QStringLiteral("4111 1111 1111 1112 and 4000 0000 0000 0001")));
    }

    void otherScriptDigitsMatchExpressionButFailChecksum()
    {
        const auto& card = m_detector.patterns().last().expression;
        for (const QString& ascii : {QStringLiteral("4111111111111111"), QStringLiteral("4111 1111 1111 1111")}) {
            const QString text = arabicIndic(ascii);
            QVERIFY2(card.match(text).hasMatch(), "the card expression should see Arabic-Indic digits as digits");
            QVERIFY(m_detector.isSensitive(ascii));
            QVERIFY(!m_detector.firstMatch(text));
        }
    }

    // About a megabyte each, built so that a backtracking engine would try many starts against one
    // long run; before the JWT rule was a scan, the first row took over a minute.
    void craftedRunsDoNotStallTheRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qsizetype>("location");

        const QString starts = QStringLiteral("-eyJaaaaaaaa").repeated(90000);
        QTest::newRow("jwt starts, no word boundary at the end")
            << starts + QStringLiteral(".aaaaaaaa.--------- ") << "" << qsizetype(0);
        QTest::newRow("jwt starts, the first one answers")
            << starts + QStringLiteral(".aaaaaaaa.bbbbbbbb") << "JWT" << qsizetype(1);
        QTest::newRow("jwt starts, no dots") << QStringLiteral("-eyJ").repeated(300000) << "" << qsizetype(0);
        QTest::newRow("private key header without end")
            << QStringLiteral("-----BEGIN ") + QString(1000000, u'A') << "" << qsizetype(0);
        QTest::newRow("token key words with short values")
            << QStringLiteral("pwd = 'abc ").repeated(100000) << "" << qsizetype(0);
        QTest::newRow("openai prefix with dashes")
            << QStringLiteral("-sk-") + QString(1000000, u'-') + u' ' << "" << qsizetype(0);
        QTest::newRow("stripe prefix without boundary")
            << QStringLiteral(" sk_live_") + QString(1000000, u'a') + u'_' << "" << qsizetype(0);
        QTest::newRow("card-like digits failing the checksum")
            << QStringLiteral("1 - ").repeated(250000) << "" << qsizetype(0);
        QTest::newRow("one long digit run") << QString(1000000, u'1') << "" << qsizetype(0);
        QTest::newRow("digits and blanks failing the checksum")
            << QStringLiteral("1111 ").repeated(200000) << "" << qsizetype(0);
        QTest::newRow("quoted key words with short values")
            << QStringLiteral("\"password\": 'abc ").repeated(60000) << "" << qsizetype(0);
        QTest::newRow("key words with letters folding to ASCII")
            << QStringLiteral("paßwd ſecre ẞecret= ").repeated(65000) << "" << qsizetype(0);
        QTest::newRow("key words as values") << QStringLiteral("password=").repeated(110000) << "Access token"
                                              << qsizetype(0);
        // The engine itself gives up on this one (its backtracking limit), but the rule holds.
        QTest::newRow("key word, a long blank run, then a value")
            << QStringLiteral("password") + QString(1000000, u' ') + QStringLiteral("= hunter2hunter2") << "Access token"
            << qsizetype(0);
        // Each token's last segment ends beside a letter outside ASCII, where the boundary check
        // once ran the engine over the rest of the text: 23 s for these 1.3 MB.
        QTest::newRow("tokens ending beside a non-ASCII letter")
            << QStringLiteral("aaaaaaaaaaa.bbbbbbbb.ccccccccé ").repeated(42000) << "" << qsizetype(0);
        QTest::newRow("token starts ending beside a non-ASCII letter")
            << QStringLiteral("eyJaaaaaaaa.bbbbbbbb.ccccccccé ").repeated(42000) << "" << qsizetype(0);
        QTest::newRow("token starts ending beside a non-ASCII letter, then a token")
            << QStringLiteral("eyJaaaaaaaa.bbbbbbbb.ccccccccé ").repeated(42000) + QStringLiteral("eyJaaaaaaaa.bbbbbbbb.cccccccc")
            << "JWT" << qsizetype(42000 * 31);
    }

    void craftedRunsDoNotStallTheRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(qsizetype, location);
        const auto match = m_detector.firstMatch(text);
        QCOMPARE(match ? match->label : QString(), label);
        if (match)
            QCOMPARE(match->range, std::optional<TextRange>(TextRange{location, text.size() - location}));
    }

    // The JWT rule is found by a scan; the rule's expression is the reference it must agree with,
    // word boundaries beside letters and digits of other scripts included.
    void jwtScanAgreesWithTheExpression()
    {
        const auto& expression = m_detector.patterns().at(1).expression;
        const QStringList segmentPieces{"-", "_", "--", "eyJ", "Z9", "é", "b"};
        const QStringList edges{"", " ", "-", "x", ".", "-eyJ", "é", QStringLiteral("٣"), QStringLiteral("😀"), "eyJ"};
        QRandomGenerator random(20260101);
        const auto pick = [&](const QStringList& from) { return from.at(random.bounded(int(from.size()))); };
        // Segments of about the shortest length allowed, with token and other characters around.
        const auto segment = [&] {
            QString text;
            for (int pieces = random.bounded(3); pieces > 0; --pieces)
                text += pick(segmentPieces);
            text += QString(random.bounded(6, 11), u'a');
            for (int pieces = random.bounded(3); pieces > 0; --pieces)
                text += pick(segmentPieces);
            return text;
        };
        int matches = 0;
        for (int i = 0; i < 3000; ++i) {
            const QString text = pick(edges) + (random.bounded(4) ? QStringLiteral("eyJ") : QString()) + segment() + u'.' +
                                 segment() + u'.' + segment() + pick(edges) + segment();
            compareJwtScan(expression, text, matches);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(matches > 300, "too few tokens among the generated texts to compare");
    }

    // Letters, digits, marks and symbols of other scripts (some outside the BMP) right beside a
    // token's edges and inside its segments: the scan's word boundaries must be the engine's.
    void jwtScanAgreesBesideCharactersOfOtherScripts()
    {
        const auto& expression = m_detector.patterns().at(1).expression;
        const QStringList others{QStringLiteral("é"),  QStringLiteral("ß"),      QStringLiteral("Ж"),
                                 QStringLiteral("中"), QStringLiteral("٣"),      QStringLiteral("Ⅻ"),
                                 QStringLiteral("²"),  QStringLiteral("\u0301"), QStringLiteral("\u00A0"),
                                 QStringLiteral("’"),  QStringLiteral("Ａ"),     QStringLiteral("\u200D"),
                                 QStringLiteral("😀"),  QStringLiteral("𝒜"),      QStringLiteral("𝟙")};
        QRandomGenerator random(20261207);
        const auto other = [&] { return others.at(random.bounded(int(others.size()))); };
        const auto segment = [&](int shortest) {
            QString text = QString(random.bounded(shortest, shortest + 3), QChar(u'a' + random.bounded(26)));
            if (random.bounded(3) == 0)
                text.insert(random.bounded(int(text.size()) + 1), other());
            return text;
        };
        int matches = 0;
        for (int i = 0; i < 4000; ++i) {
            QString text = other() + (random.bounded(4) ? QStringLiteral("eyJ") : QString()) + segment(7) + u'.' +
                           segment(7) + u'.' + segment(7) + other();
            if (random.bounded(2))
                text = other() + text + QStringLiteral(" eyJ") + segment(8) + u'.' + segment(8) + u'.' + segment(8) +
                       other();
            compareJwtScan(expression, text, matches);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(matches > 150, qPrintable(QStringLiteral("only %1 tokens among the generated texts").arg(matches)));
    }

    // The characters whose meaning differs between engines (superscripts, fractions and circled
    // numbers; marks; connector punctuation; joiners and other format characters), and letters
    // that fold to ASCII, placed before, after and inside every kind of secret.
    void agreesWithTheEngineBesideCharactersItTreatsApart()
    {
        const QStringList characters{
            QStringLiteral("²"),      QStringLiteral("¹"),      QStringLiteral("½"),      QStringLiteral("⁰"),
            QStringLiteral("①"),      QStringLiteral("\u0301"), QStringLiteral("\u20DD"), QStringLiteral("‿"),
            QStringLiteral("＿"),     QStringLiteral("\u200C"), QStringLiteral("\u200D"), QStringLiteral("\u00AD"),
            QStringLiteral("\uFEFF"), QStringLiteral("\u180E"), QStringLiteral("\u00A0"), QStringLiteral("\u2028"),
            QStringLiteral("é"),      QStringLiteral("٣"),      QStringLiteral("𝟙"),      QStringLiteral("😀"),
            QStringLiteral("ß"),      QStringLiteral("ſ"),      QStringLiteral("\u212A"), QStringLiteral("İ"),
            QStringLiteral("ẞ"),      QStringLiteral("ﬆ"),      QStringLiteral("ẚ")};
        const QString secret = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
        const QStringList templates{
            "Card 4111 1111 1111 1111#", "#4111 1111 1111 1111", "4111 1111#1111 1111", "4111#1111 1111 1111",
            "4111 1111 1111 1111 #", "1234 5678 9012 3456#4111 1111 1111 1111", "41111111#11111111",
            "AKIAIOSFODNN7EXAMPLE#", "#AKIAIOSFODNN7EXAMPLE", "sk-abcdefghijklmnopqrstuvwx#",
            "#sk-abcdefghijklmnopqrstuvwx", "sk-abcdefghijklmnopqrstuvwx-#", "sk_live_4eC39HqLyjWDarjtT1zdp7dc#",
            "#rk_test_abcdefghijklmnop", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.dozjgNryP4J3#",
            "#eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.dozjgNryP4J3", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.dozjg-Nry#P4J3",
            "password#: hunter2hunter2", "#password=hunter2hunter2", "pa#word=hunter2hunter2", "pa##word=hunter2hunter2",
            "acce#=abcdefgh", "aw#ecret_access_key = " + secret, "#ecret!",
            "password=#hunter2hun", "password:#hunter2hunter2", "password=hunter2#", "\"secret\"#: \"abcdefgh\"",
            "#ecret: abcdefgh", "api_#ey: abcd1234efgh", "PA#WORD: hunter2hunter2", "pass#wd=abcdefgh",
            "#aws_secret_access_key = " + secret, "aws_secret_access_key# = " + secret,
            "\"SecretAccessKey\"#: \"" + secret + "\"", "#ecretAccessKey: " + secret,
            "-----BEGIN RSA PRIVATE KEY-----#", "-----BEGIN #PRIVATE KEY-----"};
        QStringList texts;
        for (const QString& pattern : templates) {
            for (const QString& character : characters)
                texts << QString(pattern).replace(u'#', character);
        }
        compareWithTheEngine(texts);
    }

    // Short texts pieced together from the rules' own parts and the characters above.
    void agreesWithTheEngineOnGeneratedTexts()
    {
        const QStringList pieces{
            "4111", "1111", "1", "42", " ", "-", " - ", "eyJ", "abcdefgh", "Z9_", ".", "sk-", "sk_live_",
            "rk_test_", "AKIA", "IOSFODNN7EXAMPLE", "password", "PassWd", "api_key", "secret", "SecretAccessKey",
            "aws_secret_access_key", "\"", "'", ":", "=", "=", "x", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
            "-----BEGIN ", "PRIVATE KEY", "-----", "²", "\u0301", "‿", "\u200D", "\u00AD", "\uFEFF", "é", "٣", "😀",
            "ß", "ſ", "\u00A0"};
        QRandomGenerator random(20261208);
        QStringList texts;
        for (int i = 0; i < 4000; ++i) {
            QString text;
            for (int count = random.bounded(3, 14); count > 0; --count)
                text += pieces.at(random.bounded(int(pieces.size())));
            texts << text;
        }
        compareWithTheEngine(texts);
    }

    void passesLuhn_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<bool>("passes");

        // Every "valid sum" row below has a sum divisible by ten, so only the length can refuse it.
        QTest::newRow("12, valid sum") << "123456789015" << false;
        QTest::newRow("13, valid") << "4222222222222" << true;
        QTest::newRow("13 zeros") << "0000000000000" << true;
        QTest::newRow("15 amex") << "378282246310005" << true;
        QTest::newRow("16 visa") << "4111111111111111" << true;
        QTest::newRow("16 broken") << "4111111111111112" << false;
        QTest::newRow("16 swapped") << "4111111111111141" << false;
        QTest::newRow("19, valid") << "6011000000000000001" << true;
        QTest::newRow("20, valid sum") << "12345678901234567894" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("arabic-indic") << arabicIndic(QStringLiteral("4111111111111111")) << false;
        QTest::newRow("one arabic-indic digit") << QStringLiteral("411111111111111") + QChar(0x0661) << false;
        QTest::newRow("fullwidth") << QString(16, QChar(0xFF10)) << false;
        QTest::newRow("separators kept") << "4111-1111-1111-1111" << false;
    }

    void passesLuhn()
    {
        QFETCH(QString, digits);
        QFETCH(bool, passes);
        QCOMPARE(SensitiveContentDetector::passesLuhn(digits), passes);
    }
};

QUILLOMARE_TEST_MAIN(SensitiveContentDetectorTest)
#include "tst_sensitivecontentdetector.moc"
