<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="en">
<context>
    <name>CertPages</name>
    <message>
        <source>QFileDialog::getSaveFileName()</source>
        <translation>Salva il certificato</translation>
    </message>
    <message>
        <source>All Files (*);;Certificate Files (*.cer)</source>
        <translation>Tutti i file (*);;File di certificato (*.cer)</translation>
    </message>
</context>
</TS>
