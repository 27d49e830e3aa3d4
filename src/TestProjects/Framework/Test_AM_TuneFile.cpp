/*
 * Feeds short tuning texts to AM_TuneFile and checks the note table they produce. A table starts
 * with each note mapped to itself, and parsing overwrites just the notes a text sets. The cases
 * cover the two sections, [Tuning] and [Exact Tuning], alone and together, then loose spacing,
 * foreign lines, comments and line ends, and finally the check of file extensions.
 */
#include "AM_Files/AM_TuneFile.h"

#include <boost/test/unit_test.hpp>

// Targets are given in cents; the table holds cents / 100 as note numbers.

BOOST_AUTO_TEST_CASE(AM_TuneFile_empty) {
    // Without a file, notes 0 to 127 keep their own numbers.
    AM_TuneFile tf;
    for (int i = 0; i < 128; ++i)
        BOOST_CHECK_EQUAL(tf.getTargetNote(i), (float)i);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun) {
    AM_TuneFile tf("tun", "; Created by Scala\n"
                          "; 5 Tone Equal Temperament\n"
                          "[Tuning]\n"
                          "note 0=-8400\n"
                          "note 1=-8160\n"
                          "; AnaMark section\n"
                          "[Exact Tuning]\n"
                          "note 0=-8400.009000\n"
                          "note 1=-8160.005000\n");
    // With both sections present the exact one wins. The tolerance is a percentage, about 0.000084
    // at this size, so the -84 of the [Tuning] section would miss -84.00009 and fail.
    BOOST_CHECK_CLOSE(tf.getTargetNote(0), -84.00009f, 0.0001f);
    BOOST_CHECK_CLOSE(tf.getTargetNote(1), -81.60005f, 0.0001f);
    // Note 2 is in neither section and keeps its default.
    BOOST_CHECK_EQUAL(tf.getTargetNote(2), 2);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_spaces) {
    AM_TuneFile tf("tun", "; Created by Scala\n"
                          "[Tuning]\n"
                          "note 0= -8400\n"
                          "; AnaMark section\n"
                          "[Exact Tuning]\n"
                          "note 0= -8400.000000\n");
    // Spaces may stand before the key, around the equals sign and in front of the number; the
    // texts below vary all three places.
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), 1.f);
    // Parsing again on the same object replaces the value of note 0, while note 1, which none of
    // these texts names, stays at 1.
    tf.parse("tun", "[Tuning]\n"
                    "note 0 =-8500\n"
                    "; AnaMark section\n"
                    "[Exact Tuning]\n"
                    "note 0 =-8500.000000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -85.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), 1.f);
    tf.parse("tun", "[Tuning]\n"
                    " note 0 =-8500\n"
                    "; AnaMark section\n"
                    "[Exact Tuning]\n"
                    " note 0 =-8500.000000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -85.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), 1.f);
    tf.parse("tun", "[Tuning]\n"
                    "  note 0   =    -8600\n"
                    "; AnaMark section\n"
                    "[Exact Tuning]\n"
                    "   note 0   = -8600.000000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -86.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), 1.f);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_no_exact) {
    AM_TuneFile tf("tun", "[Tuning]\n"
                          "note 0=-8400\n"
                          "note 1=-8160\n"
                          "; AnaMark section\n");
    // Without an exact section the values of [Tuning] count: -8160 / 100 = -81.6.
    BOOST_CHECK_CLOSE(tf.getTargetNote(0), -84.f, 0.0001f);
    BOOST_CHECK_CLOSE(tf.getTargetNote(1), -81.6f, 0.0001f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(2), 2);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_no_ordinary) {
    AM_TuneFile tf("tun", "[Exact Tuning]\n"
                          "note 0=-8400.000000\n"
                          "note 1=-8160.000000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -84.f);
    // Equality without a tolerance works here because -8160 / 100, rounded to float, is the same
    // float as the literal -81.6f.
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), -81.6f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(2), 2);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_other_keys) {
    // Unknown keys, quoted text, parentheses and comments between the notes must be skipped
    // without ending the section: note 1 is read after all of them. The commented line at the end
    // would otherwise set it to 9.99.
    AM_TuneFile tf("tun", "[Exact Tuning]\n"
                          "factory thing=99\n"
                          "note 0=-8400.000000\n"
                          "string between=\"lalaolo\"\n"
                          "function_between=(parameters)\n"
                          ";comment inbetween\n"
                          "note 1=-8160.000000\n"
                          ";note 1=999.00000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), -81.6f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(2), 2);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_notes_in_comments) {
    AM_TuneFile tf("tun", "[Exact Tuning]\n"
                          "note 0=-8400.000000\n"
                          "note 1=-8160.000000\n"
                          ";note 1=999.00000\n"
                          ";note 2=12.00000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), -81.6f);
    // If comment lines were read, note 2 would be 12 / 100 = 0.12.
    BOOST_CHECK_EQUAL(tf.getTargetNote(2), 2);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_line_ends) {
    AM_TuneFile tf_nl("tun", "; Created by Scala\n"
                             "; 5 Tone Equal Temperament\n"
                             "; AnaMark section\n"
                             "[Exact Tuning]\n"
                             "note 0=-8400.000000\n"
                             "note 1=-8160.000000\n"
                             "\n");
    // With \r\n the carriage return must not spoil the section header or the numbers. The line
    // "Scala" is no comment, key or section here, and is passed over like the empty line at the
    // end.
    AM_TuneFile tf_crnl("tun", "; Created by \r\n"
                               "Scala\r\n"
                               "; 5 Tone Equal Temperament\r\n"
                               "; AnaMark section\r\n"
                               "[Exact Tuning]\r\n"
                               "note 0=-8400.000000\r\n"
                               "note 1=-8160.000000\r\n"
                               "\r\n");
    BOOST_CHECK_EQUAL(tf_nl.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf_nl.getTargetNote(1), -81.6f);
    BOOST_CHECK_EQUAL(tf_nl.getTargetNote(2), 2);
    BOOST_CHECK_EQUAL(tf_crnl.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf_crnl.getTargetNote(1), -81.6f);
    BOOST_CHECK_EQUAL(tf_crnl.getTargetNote(2), 2);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_get_type) {
    // Case doesn't matter and a leading dot is allowed; an extension other than "tun" is refused
    // in either case.
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported("tun"), true);
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported("TuN"), true);
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported(".TuN"), true);
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported("msf"), false);
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported("MsF"), false);
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported("foo"), false);
}
