#include "reelvia/player/gtk/gtk_player.h"

#include <gst/gst.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "platform/codepage.h"
#include "reelvia/player/player_control.h"
#include "windowkit/gtk/control_widget.h"

namespace reelvia::player {

namespace {

std::string Clock(std::int64_t ms) {
  if (ms < 0) ms = 0;
  const long long seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

// The widgets of one control. Everything here runs on the user-interface thread.
class GtkMovieView final : public MovieView {
 public:
  explicit GtkMovieView(CPlayerControl* control) : control_(control) {
    root_ = gtk_event_box_new();
    g_object_ref_sink(root_);
    gtk_widget_set_name(root_, "reelvia-movie");
    css_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(root_), GTK_STYLE_PROVIDER(css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(root_), column);

    GtkWidget* overlay = gtk_overlay_new();
    gtk_box_pack_start(GTK_BOX(column), overlay, TRUE, TRUE, 0);
    picture_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(overlay), picture_);
    message_ = gtk_label_new("");
    gtk_widget_set_halign(message_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(message_, GTK_ALIGN_CENTER);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), message_);

    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_container_set_border_width(GTK_CONTAINER(bar), 2);
    gtk_box_pack_end(GTK_BOX(column), bar, FALSE, FALSE, 0);
    play_ = gtk_button_new_with_label("播放");
    position_ = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 1);
    gtk_scale_set_draw_value(GTK_SCALE(position_), FALSE);
    time_ = gtk_label_new("00:00 / 00:00");
    volume_ = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.05);
    gtk_scale_set_draw_value(GTK_SCALE(volume_), FALSE);
    gtk_widget_set_size_request(volume_, 70, -1);
    gtk_range_set_value(GTK_RANGE(volume_), 1);
    screen_ = gtk_button_new_with_label("全屏");
    open_ = gtk_button_new_with_label("打开");
    gtk_box_pack_start(GTK_BOX(bar), play_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), position_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(bar), time_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), volume_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), screen_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), open_, FALSE, FALSE, 0);
    for (GtkWidget* button : {play_, screen_, open_}) gtk_widget_set_can_focus(button, FALSE);
    for (GtkWidget* text : {time_, message_}) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(text), GTK_STYLE_PROVIDER(css_),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    g_signal_connect(play_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<GtkMovieView*>(self)->control_->PressPlayPause();
                     }),
                     this);
    g_signal_connect(screen_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<GtkMovieView*>(self)->control_->PressScreenButton();
                     }),
                     this);
    g_signal_connect(open_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<GtkMovieView*>(self)->control_->PressOpen();
                     }),
                     this);
    seekHandler_ = g_signal_connect(
        position_, "change-value",
        G_CALLBACK(+[](GtkRange*, GtkScrollType, gdouble value, gpointer self) -> gboolean {
          static_cast<GtkMovieView*>(self)->control_->SeekTo(static_cast<std::int64_t>(value));
          return FALSE;
        }),
        this);
    g_signal_connect(
        volume_, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer self) {
          static_cast<GtkMovieView*>(self)->control_->SetVolume(gtk_range_get_value(range));
        }),
        this);
    gtk_widget_show_all(root_);
    DuiLib::SetControlWidget(control_, root_);
  }

  ~GtkMovieView() override {
    DuiLib::SetControlWidget(control_, nullptr);
    g_signal_handlers_disconnect_by_data(play_, this);
    g_signal_handlers_disconnect_by_data(screen_, this);
    g_signal_handlers_disconnect_by_data(open_, this);
    g_signal_handlers_disconnect_by_data(position_, this);
    g_signal_handlers_disconnect_by_data(volume_, this);
    gtk_widget_destroy(root_);
    g_object_unref(root_);
    g_object_unref(css_);
  }

  // A new picture widget for each play: the sink a playbin takes goes with it.
  GstElement* MakeVideoSink() {
    GstElement* sink = gst_element_factory_make("gtksink", nullptr);
    if (!sink) return nullptr;
    GtkWidget* widget = nullptr;
    g_object_get(sink, "widget", &widget, nullptr);
    if (!widget) {
      gst_object_unref(sink);
      return nullptr;
    }
    GList* old = gtk_container_get_children(GTK_CONTAINER(picture_));
    for (GList* c = old; c; c = c->next)
      gtk_container_remove(GTK_CONTAINER(picture_), GTK_WIDGET(c->data));
    g_list_free(old);
    gtk_box_pack_start(GTK_BOX(picture_), widget, TRUE, TRUE, 0);
    gtk_widget_show(widget);
    g_object_unref(widget);  // the box holds it now
    return sink;
  }

  void Show(const MovieState& state) override {
    if (state.background != background_ || !styled_) {
      background_ = state.background;
      styled_ = true;
      // The movie's texts (the time, its message) in a light colour on its background.
      char css[160];
      std::snprintf(css, sizeof css,
                    "#reelvia-movie { background-color: #%06X; } label { color: #EEEEEE; }",
                    static_cast<unsigned>(state.background & 0xFFFFFF));
      gtk_css_provider_load_from_data(css_, css, -1, nullptr);
    }
    const PlaybackStatus& p = state.playback;
    gtk_button_set_label(GTK_BUTTON(play_), p.state == PlayState::kPlaying ? "暂停" : "播放");
    gtk_button_set_label(GTK_BUTTON(screen_), state.offersNormalScreen ? "正常" : "全屏");
    g_signal_handler_block(position_, seekHandler_);
    gtk_range_set_range(GTK_RANGE(position_), 0,
                        static_cast<double>(std::max<std::int64_t>(1, p.durationMs)));
    gtk_range_set_value(GTK_RANGE(position_), static_cast<double>(p.positionMs));
    g_signal_handler_unblock(position_, seekHandler_);
    gtk_label_set_text(GTK_LABEL(time_),
                       (Clock(p.positionMs) + " / " + Clock(p.durationMs)).c_str());
    gtk_label_set_text(GTK_LABEL(message_), win::WideToUtf8(state.message).c_str());
    gtk_widget_set_visible(message_, !state.message.empty());
  }

 private:
  CPlayerControl* control_;
  GtkWidget* root_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  GtkWidget* picture_ = nullptr;
  GtkWidget* message_ = nullptr;
  GtkWidget* play_ = nullptr;
  GtkWidget* position_ = nullptr;
  GtkWidget* time_ = nullptr;
  GtkWidget* volume_ = nullptr;
  GtkWidget* screen_ = nullptr;
  GtkWidget* open_ = nullptr;
  gulong seekHandler_ = 0;
  std::uint32_t background_ = 0;
  bool styled_ = false;
};

}  // namespace

void InstallGtkPlayer() {
  DuiLib::SetControlFactory(kPlayerClassId, [](DuiLib::CActiveXUI* host) -> win::IDispatch* {
    // The view is made with the control and handed to it; the control's playback asks the
    // view for each play's picture sink.
    auto view = std::make_shared<GtkMovieView*>(nullptr);
    PlaybackOutput output;
    output.videoSink = [view]() -> GstElement* {
      return *view ? (*view)->MakeVideoSink() : nullptr;
    };
    output.audioSink = [] { return gst_element_factory_make("autoaudiosink", nullptr); };
    auto* control = new CPlayerControl(host, output);
    auto owned = std::make_unique<GtkMovieView>(control);
    *view = owned.get();
    control->SetView(std::move(owned));
    return control;
  });
}

}  // namespace reelvia::player
