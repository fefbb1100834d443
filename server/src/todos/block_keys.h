// Block keys: which task item of a new revision is which todo of the last.
//
// The rule. Let OLD be the task items of the previous revision (with their
// keys) and NEW those of the new body, both in body order. An item's content
// is what follows its check box on the marker line, as written; its plain
// text is that content without the @due, @repeat, memo and !p1 tags.
//  1. Unchanged items: the longest common subsequence of OLD and NEW on
//     content pairs items that keep their key. These pairs are the anchors.
//     (Typing, inserting or deleting lines elsewhere, ticking the box,
//     indenting the item or splitting the list leave the content alone.)
//  2. Moved items: each still unpaired NEW item, in order, takes the first
//     still unpaired OLD item with the same content (reordering keeps keys).
//  3. Edited items: the remaining items fall into hunks, a hunk being the
//     stretch between two consecutive anchors (in both lists). Inside one
//     hunk an OLD and a NEW item pair when the similarity of their plain
//     texts (1 - edit distance / longer length, in code points) is at least
//     0.5, or at least 0.2 when the hunk holds as many unpaired OLD as NEW
//     items and the two stand at the same place among them. Best similarity
//     pairs first; on a tie the closer places.
//  4. Every NEW item left over is a new todo with a new key; every OLD item
//     left over is gone from the new revision.
// The same rule is applied to every accepted revision, whatever path wrote it
// (note save, draft replay, todo write), so a todo write, which changes only
// its own line, always keeps its key.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mellora::todos {

struct KeyedItem {
  std::string key;      // empty for NEW items
  std::string content;  // as written after the check box
  std::string plain;    // content without tags
};

// For each NEW item, the index of the OLD item whose key it keeps, or nullopt.
std::vector<std::optional<std::size_t>> align_items(const std::vector<KeyedItem>& old_items,
                                                    const std::vector<KeyedItem>& new_items);

// Similarity of two texts in [0, 1] as used by step 3.
double text_similarity(const std::string& a, const std::string& b);

// A fresh key: "t" and 16 random hex digits.
std::string new_block_key();

}  // namespace mellora::todos
