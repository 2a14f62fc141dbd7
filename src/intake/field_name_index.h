#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <vector>

namespace ostrivane::intake {

/// Where one field name's patterns first occur in a message; -1 when they do not.
struct PatternHits
{
    qsizetype mailtoEquals = -1; // the "=" of "name=" (found also as the end of a longer name)
    qsizetype formMail = -1;     // the line feed of LF, name, separator
    qsizetype variant = -1;      // the line feed of LF, name, space, separator
    qsizetype geocities = -1;    // the "(" of "(name)"
};

/// The field names of the candidate databases, arranged so that one pass over a message finds the
/// first occurrence of every name in every pattern. Names compare ignoring ASCII letter case.
class FieldNameIndex
{
public:
    /// The separator is the value separator of the line patterns (compared ignoring case).
    explicit FieldNameIndex(QByteArray separator = {});

    /// The id of a name, added when new; names equal ignoring case share one id.
    int add(const QByteArray &name);
    /// How many distinct names there are; ids run from 0.
    int size() const { return int(m_lengths.size()); }
    /// The length in bytes of a name.
    qsizetype nameLength(int id) const { return m_lengths[size_t(id)]; }
    /// The separator the line patterns use.
    const QByteArray &separator() const { return m_separator; }
    /// Fill hits (one entry per id) with the first occurrences in the text. Returns true when a
    /// line feed after the first byte has no carriage return before it.
    bool scan(QByteArrayView text, std::vector<PatternHits> &hits) const;

private:
    // Folded names byte by byte; a node ends at most one name.
    class Trie
    {
    public:
        Trie();
        /// The node reached from node by a folded byte; -1 when no name goes on that way.
        int child(int node, unsigned char byte) const
        {
            if (node == 0)
                return m_root[byte];
            const int row = m_secondRow[size_t(node)];
            return row >= 0 ? m_second[size_t(row) * 256 + byte] : deeperChild(node, byte);
        }
        /// The node of a whole folded name, made when missing.
        int insert(const char *bytes, qsizetype length, qsizetype step);
        std::vector<int> nameAt; // node -> name id, or -1

    private:
        struct Edge
        {
            quint32 key = 0; // node * 256 + byte
            int child = -1;
        };
        void addEdge(quint32 key, int child);
        int deeperChild(int node, unsigned char byte) const;
        std::vector<Edge> m_edges; // open addressing, at most half full
        int m_edgeCount = 0;
        // The first two bytes, where most searches end, in direct tables.
        std::array<int, 256> m_root;
        std::vector<int> m_secondRow; // node -> row of m_second for the root's children, or -1
        std::vector<int> m_second;
    };

    bool separatorAt(QByteArrayView text, qsizetype at) const;
    void fromEquals(const char *d, qsizetype at, std::vector<PatternHits> &hits) const;
    void fromLineOrParenthesis(QByteArrayView text, qsizetype at, std::vector<PatternHits> &hits) const;

    QByteArray m_separator;
    QByteArray m_foldedSeparator;
    std::vector<qsizetype> m_lengths;
    qsizetype m_shortest = 0; // the shortest and longest name, in bytes
    qsizetype m_longest = 0;
    Trie m_forward;  // names read forwards from the line feed or "("
    Trie m_backward; // names read backwards from their "="
};

} // namespace ostrivane::intake
