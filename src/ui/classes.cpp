#include "ui/classes.h"

#include <algorithm>

#include "rtl/sysutils.h"
#include "ui/host.h"

namespace ui {

namespace {
void require(bool fits) {
    if (!fits) throw rtl::EReadError("Invalid property value");
}
}  // namespace

int PropertyValue::as_number() const {
    require(kind == Kind::number);
    return static_cast<int>(number);
}

bool PropertyValue::as_boolean() const {
    // The match is exact: the identifier "true" is refused just as a number is.
    require(kind == Kind::identifier && (text == "True" || text == "False"));
    return text == "True";
}

const std::string& PropertyValue::as_string() const {
    require(kind == Kind::string);
    return text;
}

const std::string& PropertyValue::as_identifier() const {
    require(kind == Kind::identifier);
    return text;
}

const std::vector<std::string>& PropertyValue::as_set() const {
    require(kind == Kind::set);
    return items;
}

TComponent::TComponent(TComponent* owner) : owner_(owner), host_(owner != nullptr ? owner->host_ : nullptr) {
    if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::TComponent(ComponentHost& host) : owner_(nullptr), host_(&host) {}

TComponent::~TComponent() {
    // Must come while components_ still exists: each owned component's destructor erases itself
    // from that list.
    destroy_components();
    if (owner_ != nullptr) std::erase(owner_->components_, this);
}

void TComponent::destroy_components() {
    while (!components_.empty()) delete components_.back();  // each removes itself
}

bool TComponent::set_property(const std::string& name, const PropertyValue& value) {
    if (name == "Name" && value.kind == PropertyValue::Kind::string) {
        Name = value.text;
        return true;
    }
    return false;
}

// The base has no events, so a class that does not override this refuses every name.
bool TComponent::set_event(const std::string&, TNotifyEvent, const std::string&) { return false; }

void TComponent::Elsewhere(std::function<void()> work, std::function<void()> done) {
    host().work_elsewhere(std::move(work), std::move(done));
}

}  // namespace ui
