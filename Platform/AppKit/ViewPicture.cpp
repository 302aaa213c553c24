#include "Platform/AppKit/ViewPicture.hpp"

#include <cstdio>
#include <sstream>

#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/GridView.hpp"
#include "Platform/AppKit/PathControl.hpp"
#include "Platform/AppKit/TabView.hpp"
#include "Platform/AppKit/TextField.hpp"
#include "Platform/AppKit/TextView.hpp"

namespace platform::appkit {

std::string quotedText(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

namespace {

std::string listText(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += quotedText(items[i]);
    }
    return text + "]";
}

std::string stateText(ControlState state) {
    switch (state) {
        case ControlState::on:
            return "[x]";
        case ControlState::mixed:
            return "[-]";
        case ControlState::off:
            break;
    }
    return "[ ]";
}

std::string numberText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string buttonLine(const Button& button) {
    std::string line;
    if (button.buttonType() == ButtonType::switchButton) {
        line = "CheckBox " + stateText(button.state()) + " " + quotedText(button.title());
    } else {
        line = "Button " + quotedText(button.title());
    }
    for (const auto& [range, url] : button.attributedTitle().links()) {
        line += " link " + std::to_string(range.location) + "+" + std::to_string(range.length) +
                " " + url.absoluteString();
    }
    return line;
}

// What the view itself shows; empty for a plain container.
std::string viewLine(const View& view) {
    if (const auto* popUp = dynamic_cast<const PopUpButton*>(&view)) {
        return "PopUp " + quotedText(popUp->titleOfSelectedItem()) + " of " +
               listText(popUp->itemTitles());
    }
    if (const auto* button = dynamic_cast<const Button*>(&view)) return buttonLine(*button);
    if (const auto* tokens = dynamic_cast<const TokenField*>(&view)) {
        std::vector<std::string> texts;
        const foundation::Value value = tokens->objectValue();
        if (const auto* list = value.getIf<foundation::Value::List>()) {
            for (const auto& element : *list) {
                if (const auto* text = element.getIf<std::string>()) texts.push_back(*text);
            }
        }
        return "TokenField " + listText(texts);
    }
    if (const auto* combo = dynamic_cast<const ComboBox*>(&view)) {
        return "ComboBox " + quotedText(combo->stringValue()) + " of " +
               listText(combo->objectValues()) + " selected " +
               std::to_string(combo->indexOfSelectedItem()) +
               (combo->currentEditor() ? " editing" : "");
    }
    if (const auto* field = dynamic_cast<const TextField*>(&view)) {
        if (!field->isEditable()) return "Label " + quotedText(field->stringValue());
        std::string line = "TextField " + quotedText(field->stringValue());
        // The placeholder shows only in an empty field.
        if (const auto placeholder = field->placeholderString();
            !placeholder.empty() && field->stringValue().empty()) {
            line += " placeholder " + quotedText(placeholder);
            for (const auto& run : field->placeholderAttributedString().runs()) {
                if (run.attributes.foregroundColor) {
                    line += " in " + run.attributes.foregroundColor->name;
                    break;
                }
            }
        }
        if (field->currentEditor()) line += " editing";
        return line;
    }
    if (const auto* text = dynamic_cast<const TextView*>(&view)) {
        return "TextView " + quotedText(text->string());
    }
    if (const auto* path = dynamic_cast<const PathControl*>(&view)) {
        return "PathControl " + (path->url() ? path->url()->absoluteString() : std::string("none"));
    }
    if (const auto* progress = dynamic_cast<const ProgressIndicator*>(&view)) {
        return std::string("Progress ") + (progress->isAnimating() ? "animating" : "stopped");
    }
    if (const auto* tabs = dynamic_cast<const TabView*>(&view)) {
        const auto selected = tabs->selectedTabViewItem();
        return "TabView tab " + std::to_string(tabs->indexOfSelectedTabViewItem()) + " " +
               quotedText(selected ? selected->label() : "");
    }
    if (dynamic_cast<const GridView*>(&view)) return "Grid";
    return {};
}

std::string decorations(const View& view) {
    std::string text;
    if (const auto* control = dynamic_cast<const Control*>(&view); control && !control->isEnabled()) {
        text += " disabled";
    }
    if (view.isHidden()) text += " hidden";
    if (view.alphaValue() != 1) text += " alpha " + numberText(view.alphaValue());
    if (const Layer* layer = view.layer()) {
        if (layer->backgroundColor) {
            text += " layer " + layer->backgroundColor->name + "@" +
                    numberText(layer->backgroundColor->alpha);
        }
        if (layer->cornerRadius != 0) text += " radius " + numberText(layer->cornerRadius);
    }
    return text;
}

void draw(const View& view, int depth, std::string& out);

void drawChildren(const View& view, int depth, std::string& out) {
    if (const auto* grid = dynamic_cast<const GridView*>(&view)) {
        for (long r = 0; r < grid->numberOfRows(); ++r) {
            const auto row = grid->rowAtIndex(r);
            out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "row " +
                   (row->identifier().empty() ? std::to_string(r) : row->identifier()) +
                   (row->isHidden() ? " hidden" : "") + "\n";
            // A hidden row shows nothing of its cells.
            if (row->isHidden()) continue;
            for (long c = 0; c < row->numberOfCells(); ++c) {
                if (const auto cell = row->contentViewOfCell(c)) draw(*cell, depth + 1, out);
            }
        }
        return;
    }
    for (const auto& subview : view.subviews()) draw(*subview, depth, out);
}

void draw(const View& view, int depth, std::string& out) {
    const std::string line = viewLine(view);
    if (line.empty() && decorations(view).empty()) {
        drawChildren(view, depth, out);
        return;
    }
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') +
           (line.empty() ? std::string("View") : line) + decorations(view) + "\n";
    // A hidden view shows nothing of what it holds.
    if (!view.isHidden()) drawChildren(view, depth + 1, out);
}

}  // namespace

std::string viewPicture(const View& root) {
    std::string out;
    draw(root, 0, out);
    return out;
}

}  // namespace platform::appkit
