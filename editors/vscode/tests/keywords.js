// Every keyword the compiler's lexer knows is a keyword to the grammar too:
// the grammar's word lists may not fall behind the language.
'use strict';

const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..', '..', '..');
const lexer = fs.readFileSync(path.join(root, 'translator/compile/src/Lexer.cpp'), 'utf8');
const words = [...lexer.matchAll(/\{"([a-z][a-z-]*)", Tok::\w+\}/g)].map((m) => m[1]);
if (words.length < 40) {
    console.error(`keywords.js: found ${words.length} keywords in the lexer's table; has it moved?`);
    process.exit(1);
}

const grammar = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'syntaxes/bos.tmLanguage.json'), 'utf8'));
const keywordRules = grammar.repository.code.patterns.filter(
    (rule) => rule.match && rule.match.startsWith('(?i)') && !rule.name.startsWith('variable'));
const missing = words.filter((word) => !keywordRules.some((rule) => new RegExp(`^(?:${rule.match.slice(4)})$`, 'i').test(word)));
if (missing.length > 0) {
    console.error(`keywords.js: the grammar has no keyword rule for: ${missing.join(', ')}`);
    process.exit(1);
}
console.log(`keywords.js: all ${words.length} keywords of the lexer are in the grammar`);
