#include "core/json.h"

#include <unordered_map>
#include <vector>

namespace tellvane {

namespace {

// Builds the tree the way ordered_json's own parser does, except that each object keeps a hash
// of its keys while it is read: that parser looks every new key up among the ones before it,
// which made a stored row of 50 000 columns take seconds to load. A repeated key keeps its first
// position and takes the last value, as there.
class OrderedBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit OrderedBuilder(bool throw_errors) : throw_errors_(throw_errors) {}

    bool null() { return put(nullptr) != nullptr; }
    bool boolean(bool value) { return put(value) != nullptr; }
    bool number_integer(number_integer_t value) { return put(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) { return put(value) != nullptr; }
    bool number_float(number_float_t value, const string_t&) { return put(value) != nullptr; }
    bool string(string_t& value) { return put(std::move(value)) != nullptr; }
    bool binary(binary_t& value) { return put(Json::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t) {
        open_.push_back({put(Json::object()), {}});
        return true;
    }
    bool key(string_t& name) {
        Open& top = open_.back();
        auto& entries = top.value->get_ref<Json::object_t&>();
        const auto [found, added] = top.keys.try_emplace(name, entries.size());
        if (added) {
            entries.emplace_back(std::move(name), nullptr);
            slot_ = &entries.back().second;
        } else {
            slot_ = &(entries.begin() + static_cast<std::ptrdiff_t>(found->second))->second;
        }
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back({put(Json::array()), {}});
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        if (throw_errors_)
            throw error;
        return false;
    }

    Json& result() { return root_; }

  private:
    struct Open {
        Json* value;
        std::unordered_map<std::string, std::size_t> keys;  // objects only
    };

    // Where the value goes: the root, the end of the open array, or the slot of the last key.
    // An open container's own address stays put, as nothing is added to its parent until it
    // closes.
    Json* put(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back().value;
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    bool throw_errors_;
    Json root_;
    Json* slot_ = nullptr;
    std::vector<Open> open_;
};

}  // namespace

std::string dump_ascii(const Json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/true);
}

std::string dump_utf8(const Json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

QString dump_ascii_q(const Json& value) {
    return QString::fromStdString(dump_ascii(value));
}
QString dump_utf8_q(const Json& value) {
    return QString::fromStdString(dump_utf8(value));
}

Json parse_json(const QString& text) {
    return parse_json(text.toStdString());
}
Json parse_json(std::string_view text) {
    OrderedBuilder builder(true);
    Json::sax_parse(text, &builder);
    return std::move(builder.result());
}

std::optional<Json> try_parse_json(std::string_view text) {
    OrderedBuilder builder(false);
    if (!Json::sax_parse(text, &builder))
        return std::nullopt;
    return std::move(builder.result());
}

QString json_text(const Json& value, const QString& fallback) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : fallback;
}

QString member_text(const Json& object, const char* name) {
    if (!object.is_object())
        return {};
    const auto found = object.find(name);
    return found == object.end() ? QString() : json_text(*found);
}

}  // namespace tellvane
