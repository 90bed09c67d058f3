// The grammar's word lists against the language's own (Language.h): every
// reserved word, and every statement word that is not reserved, has a rule
// of the scope its kind calls for, and the grammar knows no other word.
'use strict';

const fs = require('fs');
const path = require('path');

const header = fs.readFileSync(
    path.join(__dirname, '..', '..', '..', 'translator/compile/include/quillmar/Language.h'), 'utf8');
const language = [...header.matchAll(/\{"([A-Za-z][A-Za-z-]*)", WordKind::(\w+)\}/g)].map((m) => ({
    word: m[1],
    kind: m[2],
}));
// Statement words that are not reserved, named by constants of their own.
const constants = Object.fromEntries(
    [...header.matchAll(/inline constexpr std::string_view (\w+) = "([^"]*)";/g)].map((m) => [m[1], m[2]]));
const unreserved = header.match(/UnreservedStatementWords\[\] = \{([^}]*)\}/);
for (const name of unreserved ? unreserved[1].split(',').map((n) => n.trim()).filter(Boolean) : [])
    language.push({ word: constants[name] ?? name.replace(/"/g, ''), kind: 'Statement' });
if (language.length < 50) {
    console.error(`keywords.js: found ${language.length} words in Language.h; has its table changed shape?`);
    process.exit(1);
}

// The scopes each kind of word may have.
const scopes = {
    Statement: ['keyword.control.bos', 'keyword.other.statement.bos', 'storage.type.bos'],
    Reserved: ['storage.type.bos', 'keyword.other.bos', 'support.constant.axis.bos'],
    Operator: ['keyword.operator.word.bos'],
    Constant: ['constant.language.bos'],
};

const grammar = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'syntaxes/bos.tmLanguage.json'), 'utf8'));
const rules = grammar.repository.code.patterns
    .filter((rule) => rule.match && rule.match.startsWith('(?i)'))
    .map((rule) => ({
        scope: rule.name,
        words: rule.match.match(/\(\?:([^)]*)\)/)[1].split('|').map((w) => w.replace(/\\-/g, '-').toLowerCase()),
    }));

const faults = [];
for (const { word, kind } of language) {
    const rule = rules.find((r) => r.words.includes(word.toLowerCase()));
    if (!rule) faults.push(`'${word}' (${kind}) has no rule`);
    else if (!scopes[kind].includes(rule.scope)) faults.push(`'${word}' (${kind}) is ${rule.scope}`);
}
const known = new Set(language.map(({ word }) => word.toLowerCase()));
for (const rule of rules)
    for (const word of rule.words) if (!known.has(word)) faults.push(`'${word}' (${rule.scope}) is no word of the language`);
if (faults.length > 0) {
    console.error(`keywords.js: ${faults.join('; ')}`);
    process.exit(1);
}
console.log(`keywords.js: the grammar's words are the ${language.length} words of Language.h`);
