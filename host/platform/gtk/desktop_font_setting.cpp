/*
 * Turns GTK's font setting into a style sheet for the pages, letting Pango separate the family
 * from size and style; it returns an empty string when a step yields nothing.
 */
#include "platform/gtk/desktop_font_setting.h"

#include "page_rules/desktop_font.h"

#include <gtk/gtk.h>

namespace mirvak::gtk {

std::string toolkit_desktop_font_sheet()
{
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return {};
    gchar* font_name = nullptr;
    g_object_get(settings, "gtk-font-name", &font_name, nullptr);
    if (!font_name)
        return {};
    PangoFontDescription* description = pango_font_description_from_string(font_name);
    g_free(font_name);
    // The family string belongs to the description, so the sheet is built before that is freed.
    const char* families = pango_font_description_get_family(description);
    std::string sheet = families ? desktop_font_style_sheet(families) : std::string();
    pango_font_description_free(description);
    return sheet;
}

}
