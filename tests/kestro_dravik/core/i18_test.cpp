#include "kestro_dravik/core/i18.hpp"

#include <clocale>

#include <libintl.h>

#include "kestro_dravik/core/validators_models.hpp"
#include "kestro_dravik/settings.hpp"
#include "support/environment.hpp"
#include "support/lab.hpp"
#include "support/paths.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

constexpr std::string_view catalogue = R"(
msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

msgid "Field {0} must be less than or equal {1} characters long."
msgstr "Не более {1} символов в поле {0}."

msgid "Mistranslated {0}."
msgstr "Ошибка {1}."
)";

class Translation : public testing::Test {
protected:
    Translation() {
        support::output_of({"msgfmt", "-o",
                            folder.write(format("ru/LC_MESSAGES/{}.mo", DOMAIN), ""),
                            folder.write("ru.po", catalogue)});
        get_available_languages();  // Binds the installed folder, which the next line replaces.
        bindtextdomain(std::string(DOMAIN).c_str(), folder.path().c_str());
        setup_translation();
    }

    ~Translation() override { std::setlocale(LC_MESSAGES, "C"); }

    support::TemporaryFolder folder;
    support::ScopedVariable all{"LC_ALL", std::nullopt};
    support::ScopedVariable messages{"LC_MESSAGES", std::nullopt};
    support::ScopedVariable language{"LANGUAGE", "de"};
    support::ScopedVariable lang{"LANG", "ru_RU.UTF-8"};
};

TEST_F(Translation, LangDecidesAndATemplateIsTranslatedBeforeItIsFilled) {
    EXPECT_EQ(fits_limit(0, 2)("{name}", "long"), "Не более 2 символов в поле {name}.");
    EXPECT_THAT(get_available_languages(), testing::ElementsAre("ru"));
}

TEST_F(Translation, AMissingOrBrokenEntryLeavesTheText) {
    EXPECT_EQ(_("Unknown {0}.", 1), "Unknown 1.");
    EXPECT_EQ(_("Mistranslated {0}.", 1), "Mistranslated 1.");
    EXPECT_EQ(ugettext(""), "");
}

}  // namespace
}  // namespace kestro_dravik
