// The window description reader: a small text format of our own.
//
//   # a comment
//   [Form1: TForm1]          the window itself, first
//   Caption = "text"         strings in double quotes, UTF-8
//   Left = 301               numbers
//   AutoSize = True          identifiers
//   Font.Style = []          sets
//   OnShow = Button1Click    events, bound by handler name
//   [Edit1: TEdit]           then each component, in the order of creation
//   ...
//
// Properties are applied in the order they stand.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/classes.h"

namespace ui {

struct ObjectDescription {
    std::string name;
    std::string kind;
    std::vector<std::pair<std::string, PropertyValue>> properties;
};

// Parses a window description; the first object is the window. A malformed
// description raises EReadError.
std::vector<ObjectDescription> parse_window_description(std::string_view text);

// Applies a window description to a form: its own properties, then each
// component created, owned by the form and bound to its field, with its
// properties. A failure while applying a property is raised with the message
// "Error reading <name>.<property>: <message>".
void apply_window_description(TForm& form, std::string_view text, const PublishedMembers& members);

}  // namespace ui
