// Test entry for core modules: a QCoreApplication exists, as in the program, so the C library's
// number functions follow the user's locale exactly as they will at run time.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
