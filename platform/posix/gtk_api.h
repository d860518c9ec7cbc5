// GTK 3, loaded on first use. A host without a display never maps the toolkit: nothing here links
// against it, the headers only give the functions their types, and the library is opened with
// dlopen when a dialog or a message box is first wanted and a display is named. The cairo and
// Pango functions are the toolkit's own libraries', found through its handle.
#pragma once

#include <gtk/gtk.h>

namespace platform::internal {

// The list of toolkit functions the platform code may call, written once and expanded twice:
// GtkApi turns each name into a pointer member, and loadGtk() in gtk_api.cpp turns each into a
// dlsym lookup that fills that member. A name must therefore be declared by the included headers
// and exported under exactly that spelling. The list is all or nothing: if a single symbol is not
// found, loadGtk() returns nullptr and there are no GTK windows at all, so an entry that only a
// later GTK 3 release exports costs hosts with an older one every dialog. A // comment inside the
// list would swallow the entries after it, because the backslashes join the lines first.
#define QUEN_GTK_FUNCTIONS(X)                    \
  X(gtk_init_check)                              \
  X(gtk_events_pending)                          \
  X(gtk_main_iteration_do)                       \
  X(gtk_window_new)                              \
  X(gtk_window_set_title)                        \
  X(gtk_window_set_resizable)                    \
  X(gtk_window_set_modal)                        \
  X(gtk_window_set_transient_for)                \
  X(gtk_window_set_position)                     \
  X(gtk_window_set_type_hint)                    \
  X(gtk_window_present)                          \
  X(gtk_window_get_focus)                        \
  X(gtk_window_set_icon)                         \
  X(gtk_widget_destroy)                          \
  X(gtk_widget_show)                             \
  X(gtk_widget_hide)                             \
  X(gtk_widget_show_all)                         \
  X(gtk_widget_set_visible)                      \
  X(gtk_widget_set_sensitive)                    \
  X(gtk_widget_get_sensitive)                    \
  X(gtk_widget_set_size_request)                 \
  X(gtk_widget_grab_focus)                       \
  X(gtk_widget_set_can_focus)                    \
  X(gtk_widget_get_window)                       \
  X(gtk_widget_get_toplevel)                     \
  X(gtk_widget_is_ancestor)                      \
  X(gtk_widget_add_events)                       \
  X(gtk_widget_queue_draw)                       \
  X(gtk_widget_get_style_context)                \
  X(gtk_widget_get_allocated_width)              \
  X(gtk_widget_get_allocated_height)             \
  X(gtk_widget_set_app_paintable)                \
  X(gtk_widget_get_scale_factor)                 \
  X(gtk_style_context_add_class)                 \
  X(gtk_style_context_new)                       \
  X(gtk_style_context_set_path)                  \
  X(gtk_style_context_get)                       \
  X(gtk_style_context_get_border)                \
  X(gtk_style_context_get_padding)               \
  X(gtk_widget_get_path)                         \
  X(gtk_widget_path_copy)                        \
  X(gtk_widget_path_append_type)                 \
  X(gtk_widget_path_iter_set_object_name)        \
  X(gtk_widget_path_free)                        \
  X(gtk_style_context_add_provider_for_screen)   \
  X(gtk_css_provider_new)                        \
  X(gtk_css_provider_load_from_data)             \
  X(gtk_container_add)                           \
  X(gtk_fixed_new)                               \
  X(gtk_fixed_get_type)                          \
  X(gtk_fixed_put)                               \
  X(gtk_button_new_with_label)                   \
  X(gtk_button_set_label)                        \
  X(gtk_button_set_use_underline)                \
  X(gtk_check_button_new_with_label)             \
  X(gtk_radio_button_new_with_label_from_widget) \
  X(gtk_toggle_button_get_active)                \
  X(gtk_toggle_button_set_active)                \
  X(gtk_label_new)                               \
  X(gtk_label_set_text_with_mnemonic)            \
  X(gtk_label_set_line_wrap)                     \
  X(gtk_label_set_xalign)                        \
  X(gtk_label_set_yalign)                        \
  X(gtk_label_set_justify)                       \
  X(gtk_label_set_max_width_chars)               \
  X(gtk_combo_box_text_new)                      \
  X(gtk_combo_box_text_append_text)              \
  X(gtk_combo_box_text_remove_all)               \
  X(gtk_combo_box_get_active)                    \
  X(gtk_combo_box_set_active)                    \
  X(gtk_scale_new_with_range)                    \
  X(gtk_scale_set_draw_value)                    \
  X(gtk_scale_add_mark)                          \
  X(gtk_scale_clear_marks)                       \
  X(gtk_range_set_range)                         \
  X(gtk_range_set_value)                         \
  X(gtk_range_get_value)                         \
  X(gtk_range_set_increments)                    \
  X(gtk_progress_bar_new)                        \
  X(gtk_progress_bar_set_fraction)               \
  X(gtk_frame_new)                               \
  X(gtk_frame_set_label)                         \
  X(gtk_frame_set_shadow_type)                   \
  X(gtk_separator_new)                           \
  X(gtk_notebook_new)                            \
  X(gtk_notebook_append_page)                    \
  X(gtk_notebook_remove_page)                    \
  X(gtk_notebook_get_n_pages)                    \
  X(gtk_notebook_get_nth_page)                   \
  X(gtk_notebook_set_tab_label_text)             \
  X(gtk_notebook_get_current_page)               \
  X(gtk_notebook_set_current_page)               \
  X(gtk_event_box_new)                           \
  X(gtk_event_box_set_visible_window)            \
  X(gtk_menu_new)                                \
  X(gtk_menu_item_new_with_label)                \
  X(gtk_separator_menu_item_new)                 \
  X(gtk_menu_shell_append)                       \
  X(gtk_menu_popup_at_rect)                      \
  X(gtk_widget_translate_coordinates)            \
  X(gtk_widget_get_visible)                      \
  X(gtk_message_dialog_new)                      \
  X(gtk_dialog_add_button)                       \
  X(gtk_dialog_set_default_response)             \
  X(gtk_dialog_run)                              \
  X(gdk_display_get_default)                     \
  X(gdk_display_beep)                            \
  X(gdk_screen_get_default)                      \
  X(gdk_cursor_new_from_name)                    \
  X(gdk_cursor_new_from_surface)                 \
  X(gdk_window_set_cursor)                       \
  X(gdk_cairo_set_source_rgba)                   \
  X(gdk_pixbuf_get_from_surface)                 \
  X(cairo_image_surface_create)                  \
  X(cairo_image_surface_get_data)                \
  X(cairo_image_surface_get_stride)              \
  X(cairo_surface_mark_dirty)                    \
  X(cairo_surface_flush)                         \
  X(cairo_surface_destroy)                       \
  X(cairo_surface_set_device_scale)              \
  X(cairo_create)                                \
  X(cairo_destroy)                               \
  X(cairo_move_to)                               \
  X(pango_cairo_create_layout)                   \
  X(pango_cairo_show_layout)                     \
  X(pango_layout_set_text)                       \
  X(pango_layout_set_font_description)           \
  X(pango_layout_get_pixel_extents)              \
  X(pango_layout_get_baseline)                   \
  X(pango_font_description_from_string)          \
  X(pango_font_description_set_absolute_size)    \
  X(pango_font_description_free)                 \
  X(cairo_set_source_surface)                    \
  X(cairo_set_source_rgb)                        \
  X(cairo_rectangle)                             \
  X(cairo_fill)                                  \
  X(cairo_paint)                                 \
  X(g_signal_connect_data)                       \
  X(g_signal_handlers_disconnect_matched)        \
  X(g_object_unref)                              \
  X(g_object_ref_sink)                           \
  X(g_object_new)                                \
  X(g_type_register_static_simple)               \
  X(g_main_context_iteration)

// A table of function pointers through which the toolkit is called, as in
// gtk.gtk_widget_show(widget). loadGtk() fills one static instance and hands out its address only
// after each entry has been found and gtk_init_check has succeeded, so code holding a GtkApi from
// gtkApi() calls the members without testing them for null. Dialogs keep a reference to that
// instance and do not own it. Calling a GTK function directly, or using a cast macro such as
// GTK_WINDOW(), which calls gtk_window_get_type(), would bring back a link-time dependency on the
// library; that is why callers use reinterpret_cast on widgets.
struct GtkApi {
// Takes the pointer type from the header's declaration, so arguments are checked by the compiler
// as in a direct call. For gtk_events_pending this yields a member of type gboolean (*)(void) with
// the same name, initially null. The operand of decltype is not evaluated, so naming the function
// here creates no reference for the linker to resolve. The leading :: selects the global function;
// without it the name could mean the member being declared. Variadic functions such as
// g_object_new keep their open argument list, so their calls still have to pass the terminating
// nullptr themselves.
#define QUEN_GTK_MEMBER(name) decltype(&::name) name = nullptr;
  // The macro supplies its own semicolon, so the list needs no separators between entries. A
  // member shares its name with whatever GLib defines for that function, including function-like
  // macros: g_object_ref_sink is called as (gtk.g_object_ref_sink)(widget), since the parentheses
  // stop the preprocessor from expanding the macro in the middle of the member call. Only the
  // helper macro is undefined afterwards; QUEN_GTK_FUNCTIONS has to stay defined for loadGtk(),
  // which expands it again to fill the members declared here.
  QUEN_GTK_FUNCTIONS(QUEN_GTK_MEMBER)
#undef QUEN_GTK_MEMBER
};

// The toolkit, initialised on the display the environment names; nullptr when no display is
// named, the library is missing or the display cannot be opened. Decided once per process.
[[nodiscard]] const GtkApi* gtkApi();

// Whether a display is named at all (cheap: the toolkit is not loaded to answer).
[[nodiscard]] bool displayNamed();

// Gives a top-level window the module's own icon, where the module carries one.
void setModuleWindowIcon(const GtkApi& gtk, GtkWindow* window);

// Lets GTK handle what it has pending, without waiting.
void runPendingGtkEvents(const GtkApi& gtk);

}  // namespace platform::internal
