/*
 * Builds a form from its window description in two passes. The first turns the whole text into a
 * list of objects with typed values, so a syntax error on the last line is raised before the form
 * has been touched. The second walks that list in order: the first object gives the form its name
 * and properties, and each later one becomes a component that is created, named, bound to its
 * field and then given its properties, before the next is created. Failures leave as exceptions,
 * and what was applied before them stays applied.
 */
#include "ui/form_reader.h"

#include <cctype>
#include <charconv>

#include "rtl/sysutils.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/timer.h"

namespace ui {

namespace {

// The casts matter: std::isspace is undefined for a negative char, which a byte of UTF-8 text can
// be. The result is a view into the caller's text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Dots are let through for names such as Font.Style. A leading digit is refused, so that 301
// reaches the number branch of parse_value.
bool is_identifier(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return false;
    return true;
}

[[noreturn]] void malformed(int line, const std::string& what) {
    throw rtl::EReadError("Window description, line " + std::to_string(line) + ": " + what);
}

// Expects trimmed text; the first and last characters choose the kind. Strings have no escapes:
// what stands between the outer quotes is taken as it is, inner quotes included.
PropertyValue parse_value(std::string_view text, int line) {
    PropertyValue value;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        value.kind = PropertyValue::Kind::string;
        value.text = text.substr(1, text.size() - 2);
    } else if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        value.kind = PropertyValue::Kind::set;
        std::string_view items = text.substr(1, text.size() - 2);
        // "[a, b]" gives a, then b. A trailing comma is accepted, since only blanks remain after
        // it, but "[a,,b]" fails on its empty item.
        while (!trim(items).empty()) {
            std::size_t comma = items.find(',');
            std::string_view item = trim(items.substr(0, comma));
            if (!is_identifier(item)) malformed(line, "bad set item");
            value.items.emplace_back(item);
            items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
        }
    } else if (is_identifier(text)) {
        value.kind = PropertyValue::Kind::identifier;
        value.text = text;
    } else {
        // A sign and digits, nothing else; from_chars throws nothing, so no
        // exception class of the standard library comes along with it.
        std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
        const char* end = digits.data() + digits.size();
        auto [stop, error] = std::from_chars(digits.data(), end, value.number);
        // from_chars takes a minus but no plus, hence the stripped sign, and without the first
        // test "+-5" would pass as -5. The error code catches empty and out-of-range values, stop
        // != end a tail as in "12px".
        if (text.starts_with("+-") || error != std::errc() || stop != end)
            malformed(line, "bad value " + std::string(text));
    }
    return value;
}

// A new component of that kind, owned by the form; null for an unknown kind.
TComponent* create_component(const std::string& kind, TForm& form) {
    if (kind == "TEdit") return new TEdit(&form);
    if (kind == "TButton") return new TButton(&form);
    if (kind == "TTimer") return new TTimer(&form);
    return nullptr;
}

// The prefix "On" alone decides between event and property. A setter reports an unknown name by
// returning false, which becomes an exception here.
void apply_property(TForm& form, TComponent& component, const std::string& name,
                    const PropertyValue& value, const PublishedMembers& members) {
    try {
        bool applied = false;
        if (name.starts_with("On")) {
            TNotifyEvent handler = members.method(form, value.as_identifier());
            if (!handler) throw rtl::EReadError("Method " + value.text + " not found");
            applied = component.set_event(name, std::move(handler), value.text);
        } else {
            applied = component.set_property(name, value);
        }
        if (!applied) throw rtl::EReadError("Property " + name + " does not exist");
    } catch (rtl::Exception& failure) {
        // Changes the caught object itself, so the bare throw passes it on with its own type and
        // the longer message.
        failure.SetMessage("Error reading " + component.Name + "." + name + ": " + failure.Message());
        throw;
    }
}

}  // namespace

std::vector<ObjectDescription> parse_window_description(std::string_view text) {
    std::vector<ObjectDescription> objects;
    int line_number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so that messages give the line's
        // place in the text.
        ++line_number;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            std::size_t colon = line.find(':');
            if (line.back() != ']' || colon == std::string_view::npos) malformed(line_number, "bad object header");
            ObjectDescription object;
            object.name = trim(line.substr(1, colon - 1));
            // For "[Edit1: TEdit]", size 14 and colon at 6, this takes 6 characters from 7, "
            // TEdit", without the bracket.
            object.kind = trim(line.substr(colon + 1, line.size() - colon - 2));
            if (!is_identifier(object.name) || !is_identifier(object.kind))
                malformed(line_number, "bad object header");
            objects.push_back(std::move(object));
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them.
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) malformed(line_number, "expected name = value");
        if (objects.empty()) malformed(line_number, "property before the first object");
        std::string_view name = trim(line.substr(0, equals));
        if (!is_identifier(name)) malformed(line_number, "bad property name");
        objects.back().properties.emplace_back(std::string(name),
                                               parse_value(trim(line.substr(equals + 1)), line_number));
    }
    // apply_window_description relies on this when it takes the front object unchecked.
    if (objects.empty()) throw rtl::EReadError("Window description is empty");
    return objects;
}

void apply_window_description(TForm& form, std::string_view text, const PublishedMembers& members) {
    std::vector<ObjectDescription> objects = parse_window_description(text);
    // Set before the properties, because apply_property puts the name into its error messages.
    form.Name = objects.front().name;
    for (const auto& [name, value] : objects.front().properties) apply_property(form, form, name, value, members);
    for (std::size_t i = 1; i < objects.size(); ++i) {
        const ObjectDescription& object = objects[i];
        TComponent* component = create_component(object.kind, form);
        if (component == nullptr)
            throw rtl::EReadError("Error reading " + object.name + ": Class " + object.kind + " not found");
        component->Name = object.name;
        if (!members.bind_field(form, object.name, component))
            throw rtl::EReadError("Error reading " + object.name + ": no field of kind " + object.kind);
        for (const auto& [name, value] : object.properties) apply_property(form, *component, name, value, members);
    }
}

}  // namespace ui
