#include "ui/classes.h"

#include <algorithm>

namespace ui {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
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

bool TComponent::set_event(const std::string&, TNotifyEvent, const std::string&) { return false; }

}  // namespace ui
