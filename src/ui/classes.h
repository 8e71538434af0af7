// Components, events, properties, and the published members of a form class.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class ComponentHost;

class TObject {
public:
    virtual ~TObject() = default;
};

// An event handler: a method of the form, called with the object whose event fired.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A property value as the window description gives it.
struct PropertyValue {
    enum class Kind { number, string, identifier, set };
    Kind kind = Kind::number;
    long long number = 0;
    std::string text;                // string or identifier
    std::vector<std::string> items;  // set

    // The value as the kind a property takes; a value of another kind raises
    // EReadError "Invalid property value".
    int as_number() const;
    bool as_boolean() const;
    const std::string& as_string() const;
    const std::string& as_identifier() const;
    const std::vector<std::string>& as_set() const;
};

// Something owned by another component and destroyed with it. It belongs to
// the host of its owner; a form, which has no owner, is given its host.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;  // destroys the owned components, the last created first
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string Name;
    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }

    // Sets a property from the window description; false when there is no such
    // property. A value of the wrong kind raises EReadError "Invalid property
    // value" (the base's Name, which takes a string, is the exception: a Name
    // of another kind reads as no such property).
    virtual bool set_property(const std::string& name, const PropertyValue& value);
    // Binds an event to a handler; false when there is no such event.
    virtual bool set_event(const std::string& name, TNotifyEvent handler, const std::string& handler_name);

    // A handler's file work, off the window's thread: work runs on the
    // chat's worker, and done runs on the GUI thread once it has (what work
    // wrote is then done's to read); a failure of work is reported as the
    // handler's. One hand-over per handler.
    void Elsewhere(std::function<void()> work, std::function<void()> done);

protected:
    explicit TComponent(ComponentHost& host);
    ComponentHost& host() const { return *host_; }
    // Destroys the owned components now, the last created first.
    void destroy_components();

private:
    TComponent* owner_;
    ComponentHost* host_;
    std::vector<TComponent*> components_;
};

class TForm;

// The published fields and methods of a form class, by name: what the window
// description binds its components and events to.
class PublishedMembers {
public:
    virtual ~PublishedMembers() = default;
    // Sets the field of that name to the component; false when there is no such
    // field, or it is of another kind.
    virtual bool bind_field(TForm& form, const std::string& name, TComponent* component) const = 0;
    // The method of that name bound to the form, or an empty handler.
    virtual TNotifyEvent method(TForm& form, const std::string& name) const = 0;
};

// A form class as the application builds it: its window description and its
// published members.
template <class Form>
class FormClass : public PublishedMembers {
public:
    struct Field {
        const char* name;
        std::function<bool(Form&, TComponent*)> bind;
    };
    struct Method {
        const char* name;
        void (Form::*method)(TObject*);
    };

    FormClass(std::string_view description, std::vector<Field> fields, std::vector<Method> methods)
        : description_(description), fields_(std::move(fields)), methods_(std::move(methods)) {}

    std::string_view description() const { return description_; }

    bool bind_field(TForm& form, const std::string& name, TComponent* component) const override {
        for (const Field& field : fields_)
            if (name == field.name) return field.bind(static_cast<Form&>(form), component);
        return false;
    }
    TNotifyEvent method(TForm& form, const std::string& name) const override {
        for (const Method& m : methods_)
            if (name == m.name) {
                Form* self = &static_cast<Form&>(form);
                auto method = m.method;
                return [self, method](TObject* sender) { (self->*method)(sender); };
            }
        return {};
    }

private:
    std::string_view description_;
    std::vector<Field> fields_;
    std::vector<Method> methods_;
};

// A published field of a form class.
template <class Form, class Component>
typename FormClass<Form>::Field field(const char* name, Component* Form::*member) {
    return {name, [member](Form& form, TComponent* component) {
                auto* typed = dynamic_cast<Component*>(component);
                if (typed == nullptr) return false;
                form.*member = typed;
                return true;
            }};
}

// A published method of a form class.
template <class Form>
typename FormClass<Form>::Method method(const char* name, void (Form::*member)(TObject*)) {
    return {name, member};
}

}  // namespace ui
