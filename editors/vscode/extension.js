// The client side of quillmar-lsp: it starts the server over standard input
// and output for BOS documents, hands it the include folders, definitions
// and settings as initialization options, and starts it again when they
// change (the server reads them once, at initialization).
'use strict';

const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function initializationOptions() {
    const config = vscode.workspace.getConfiguration('quillmar');
    return {
        includeDirs: config.get('includeDirs', []),
        defines: config.get('defines', []),
        settings: config.get('settings', {}),
    };
}

async function start() {
    const command = vscode.workspace.getConfiguration('quillmar').get('server.path') || 'quillmar-lsp';
    const server = { command, transport: TransportKind.stdio };
    client = new LanguageClient('quillmar', 'Quillmar', { run: server, debug: server }, {
        documentSelector: [
            { scheme: 'file', language: 'bos' },
            { scheme: 'untitled', language: 'bos' },
        ],
        initializationOptions: initializationOptions(),
    });
    try {
        await client.start();
    } catch (error) {
        client = undefined;
        vscode.window.showErrorMessage(
            `Quillmar: could not start '${command}' (${error.message}); set quillmar.server.path to the program.`);
    }
}

async function restart() {
    if (client) {
        const running = client;
        client = undefined;
        await running.stop();
    }
    await start();
}

async function activate(context) {
    context.subscriptions.push(
        vscode.commands.registerCommand('quillmar.restartServer', restart),
        vscode.workspace.onDidChangeConfiguration((event) => {
            if (event.affectsConfiguration('quillmar')) restart();
        }),
    );
    await start();
}

function deactivate() {
    return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
