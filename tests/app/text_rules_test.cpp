/*
 * Checks two text rules with data-driven Qt tests: how ParseDecimal turns typed text into an int,
 * and when WithFullStop adds a final stop. Qt Test runs each function ending in _data first to
 * fill a table, then calls the function of the same base name once per row, where QFETCH takes the
 * row's columns by name and type. The functions under test get their whole input from the row, so
 * rows share no state and can be added in any order.
 */
#include "application.h"
#include "decimal_text.h"

#include <QTest>

#include <climits>
#include <string>

class TextRulesTest : public QObject {
    Q_OBJECT
private slots:
    void ParseDecimalReadsLikeTheDialog_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << QByteArray("15000000") << 15000000;
        QTest::newRow("leading space") << QByteArray(" 15000000") << 15000000;
        QTest::newRow("every blank") << QByteArray("\t\n\v\f\r 7") << 7;
        QTest::newRow("plus") << QByteArray("+4433619") << 4433619;
        QTest::newRow("exponent ignored") << QByteArray("15e6") << 15;
        // Reading ends at the first character that is no digit, so 14,161,000 gives 14, not
        // 14161000.
        QTest::newRow("thousands separators") << QByteArray("14,161,000") << 14;
        QTest::newRow("space ends digits") << QByteArray("12 34") << 12;
        QTest::newRow("unit after digits") << QByteArray("14161000 Hz") << 14161000;
        QTest::newRow("minus") << QByteArray("-5") << -5;
        // Blanks are skipped only before the sign. After it a digit must follow at once, or the
        // result is 0.
        QTest::newRow("space after sign") << QByteArray("- 5") << 0;
        QTest::newRow("two signs") << QByteArray("+-5") << 0;
        QTest::newRow("letters") << QByteArray("abc") << 0;
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("sign only") << QByteArray("-") << 0;
        // Too large a number keeps its low 32 bits as a signed int: 2147483648 is 2^31, which
        // becomes INT_MIN.
        QTest::newRow("wraps to negative") << QByteArray("2147483648") << INT_MIN;
        QTest::newRow("lowest") << QByteArray("-2147483648") << INT_MIN;
        QTest::newRow("2^32 - 1") << QByteArray("4294967295") << -1;
        QTest::newRow("minus 2^32") << QByteArray("-4294967296") << 0;
        // 99999999999 less 23 times 2^32 (98784247808) leaves 1215752191, below 2^31 and so still
        // positive.
        QTest::newRow("wraps more than once") << QByteArray("99999999999") << 1215752191;
        // The literal is split because a hex escape takes every hex digit after it: unsplit, the 5
        // would join \xa0.
        QTest::newRow("non-ASCII blank is not skipped") << QByteArray("\xc2\xa0"
                                                                      "5")
                                                        << 0;
    }
    void ParseDecimalReadsLikeTheDialog() {
        QFETCH(QByteArray, text);
        QFETCH(int, value);
        QCOMPARE(chromaloom::ParseDecimal(std::string(text.constData(), std::size_t(text.size()))), value);
    }

    void FullStopFollowsTheLastCharacter_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Bitmap image is not valid"
                                << "Bitmap image is not valid.";
        QTest::newRow("already a full stop") << "Done."
                                             << "Done.";
        // A stop is added only if the last character's code is above that of '.' (0x2E). '?' is
        // 0x3F and '/' 0x2F, so both get one; ')' 0x29, '-' 0x2D and space 0x20 do not.
        QTest::newRow("question mark sorts after") << "Why?"
                                                   << "Why?.";
        QTest::newRow("slash sorts after") << "/tmp/"
                                           << "/tmp/.";
        QTest::newRow("digit") << "error 5"
                               << "error 5.";
        QTest::newRow("closing parenthesis sorts before") << "(x)"
                                                          << "(x)";
        QTest::newRow("hyphen sorts before") << "a -"
                                             << "a -";
        QTest::newRow("space sorts before") << "a "
                                            << "a ";
        QTest::newRow("non-ASCII") << QString::fromUtf8("caf\xc3\xa9") << QString::fromUtf8("caf\xc3\xa9.");
        // With no last character to compare, the text stays empty.
        QTest::newRow("empty") << ""
                               << "";
    }
    void FullStopFollowsTheLastCharacter() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(chromaloom::WithFullStop(message), shown);
    }
};

QTEST_APPLESS_MAIN(TextRulesTest)
#include "text_rules_test.moc"
