/*
 * Checks how the host loads the application library and enters it. The failing cases cover an
 * absent file, a library without the entry symbol and a context whose version differs, and each
 * expects an error text. The last case goes through AppEngine, which takes the library path and
 * the arguments and hands back the root widget.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include "engine/loader/app_engine.h"
#include "engine/loader/app_library.h"

namespace quorvane::loader {
namespace {

TEST(AppLibrary, LivesInTheDataFolderBesideTheProgram) {
    EXPECT_EQ(AppLibrary::defaultPath("/opt/quorvane"), "/opt/quorvane/data/libapp.so");
}

TEST(AppLibrary, AMissingLibraryFailsWithItsPath) {
    QTemporaryDir empty;
    AppLibrary library(AppLibrary::defaultPath(empty.path()));
    EXPECT_FALSE(library.load());
    EXPECT_TRUE(library.errorString().contains(empty.path()))
        << library.errorString().toStdString();
    // Entering after a failed load must give null.
    AppEntryContext context;
    EXPECT_EQ(library.createRoot(context), nullptr);
}

TEST(AppLibrary, ALibraryWithoutTheEntryFails) {
    AppLibrary library(QStringLiteral(QUORVANE_NOT_AN_APP_LIBRARY));
    EXPECT_FALSE(library.load());
    EXPECT_TRUE(library.errorString().contains("quorvane_app_main"))
        << library.errorString().toStdString();
}

TEST(AppLibrary, AnEntryOfAnotherVersionBuildsNothing) {
    AppLibrary library(AppLibrary::defaultPath(QStringLiteral(QUORVANE_BUILD_ROOT)));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    AppEntryContext context;
    // The library itself loads, so the mismatch can only show when createRoot passes the context
    // on.
    context.version = kAppEntryVersion + 1;
    EXPECT_EQ(library.createRoot(context), nullptr);
    EXPECT_FALSE(library.errorString().isEmpty());
}

TEST(AppEngine, StartsTheApplicationAndHandsItTheArguments) {
    AppEngine engine(AppLibrary::defaultPath(QStringLiteral(QUORVANE_BUILD_ROOT)),
                     {QStringLiteral("--flag"), QStringLiteral("值")});
    // The test owns the returned root. Declared after the engine, it is deleted while the engine
    // still exists.
    std::unique_ptr<QWidget> root(engine.start());
    ASSERT_NE(root, nullptr) << engine.errorString().toStdString();
    EXPECT_STREQ(root->metaObject()->className(), "quorvane::ui::QuorvaneApp");
    EXPECT_EQ(root->windowTitle(), "quorvane");
    EXPECT_EQ(engine.arguments(), (QStringList{"--flag", "值"}));
}

}  // namespace
}  // namespace quorvane::loader
