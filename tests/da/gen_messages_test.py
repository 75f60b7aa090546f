#!/usr/bin/env python3
"""The generator refuses class tables that disagree with the catalogue: each case
spoils one cell of a small valid family and expects the generator to name it."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GENERATOR = os.path.join(ROOT, 'src', 'da', 'message', 'gen', 'gen_messages.py')
DATA = os.path.join(ROOT, 'src', 'da', 'message', 'data')

FILES = {
    'types.csv': 'row,id,name,parents,update_type,response_type,response_factory\n'
                 '1,5000,ProbeUpd,2,-,-,no\n'
                 '2,5001,ProbeQryResp,7,-,n/a,yes\n',
    'fields.csv': 'row,id,name,type_name,kind,size\n'
                  '1,5100,ProbeCount,TUInt32,fixed,4\n'
                  '2,5101,ProbeRows,ProbeRowList,list,0\n',
    'response_factories.csv': 'type_id,name,typed_class,catalogue_parent,body_capacity,header_flag_0x80,group\n'
                              '5001,ProbeQryResp,CProbeQryResp,QueryResponse,64,no,services\n',
    'classes.csv': 'class,kind,type_id,parent,capacity,confidential,entry,record_name,factories,dump\n'
                   'CProbeUpd,message,5000,EventMessage,100,no,,,standard,yes\n'
                   'CProbeQryResp,message,5001,QueryResponse,64,no,,,standard,yes\n'
                   'CProbeRowList,list,,,,,CProbeRow,,,yes\n'
                   'CProbeRow,item,,,,,,ProbeRow,,yes\n',
    'class_fields.csv': 'class,field,id,value,accessors,label\n'
                        'CProbeUpd,ProbeCount,5100,,,\n'
                        'CProbeUpd,ProbeRows,5101,,,\n'
                        'CProbeRow,ProbeCount,5100,,,\n',
}


def run(files):
    folder = tempfile.mkdtemp()
    try:
        for leaf, text in files.items():
            with open(os.path.join(folder, 'probe_' + leaf), 'w') as f:
                f.write(text)
        return subprocess.run([sys.executable, GENERATOR, '--family', 'Probe', '--data', folder, '--value-types',
                               os.path.join(DATA, 'value_types.csv'), '--base', 'System', DATA, 'wyv', 'da/message',
                               '--out', os.path.join(folder, 'out')], capture_output=True, text=True)
    finally:
        shutil.rmtree(folder)


class Refusals(unittest.TestCase):
    def test_the_valid_family_generates(self):
        self.assertEqual(run(FILES).returncode, 0)

    def test_spoiled_cells_are_named(self):
        cases = [
            ('class_fields.csv', 'CProbeUpd,ProbeCount,5100', 'CProbeUpd,ProbeCount,5199', 'has id 5100, not 5199'),
            ('class_fields.csv', 'CProbeUpd,ProbeCount,5100,,', 'CProbeUpd,ProbeCount,5100,u16,',
             'holds 4 bytes, value kind u16 2'),
            ('class_fields.csv', 'CProbeUpd,ProbeCount,5100,,', 'CProbeUpd,ProbeCount,5100,byte,',
             'holds 4 bytes, value kind byte 1'),
            ('class_fields.csv', 'CProbeRow,ProbeCount', 'CProbeRow,NoSuchField', 'no field named NoSuchField'),
            ('classes.csv', '5000,EventMessage', '5000,QueryRequest', 'catalogue parent of CProbeUpd is EventMessage'),
            ('classes.csv', 'QueryResponse,64', 'QueryResponse,65', 'differs from the factory capacity 64'),
            ('classes.csv', 'CProbeRowList,list,,,,,CProbeRow', 'CProbeRowList,list,,,,,CProbeUpd',
             'is no item class'),
            ('classes.csv', 'CProbeQryResp,message,5001', 'CProbeQryRespX,message,5001',
             'is not the name of type 5001'),
            ('types.csv', '2,5001,ProbeQryResp,7', '2,5001,ProbeQryResp,5999', 'which no earlier row registers'),
            ('fields.csv', 'TUInt32,fixed,4', 'TUInt32,fixed,3', 'does not suit kind fixed'),
            ('classes.csv', 'EventMessage,100,no,,,standard', 'EventMessage,100,no,,,failure',
             'failure factories need a response class'),
            ('class_fields.csv', 'CProbeUpd,ProbeRows,5101,,', 'CProbeUpd,ProbeRows,5101,char4,',
             'value kind char4 does not suit a list field'),
        ]
        for leaf, old, new, message in cases:
            files = dict(FILES)
            self.assertIn(old, files[leaf])
            files[leaf] = files[leaf].replace(old, new)
            result = run(files)
            self.assertNotEqual(result.returncode, 0, new)
            self.assertIn(message, result.stderr, new)

    def test_registration_blocks_run_in_order(self):
        blocked = ('row,block,id,name,type_name,kind,size\n'
                   '1,1,5100,ProbeCount,TUInt32,fixed,4\n'
                   '2,%d,5101,ProbeRows,ProbeRowList,list,0\n')
        for block, ok in ((1, True), (2, True), (3, False)):
            files = dict(FILES, **{'fields.csv': blocked % block})
            result = run(files)
            self.assertEqual(result.returncode == 0, ok, block)
            if not ok:
                self.assertIn('registration blocks must cover every row, in order', result.stderr)

    def test_further_class_tables_join_the_family(self):
        files = dict(FILES)
        moved = 'CProbeQryResp,message,5001,QueryResponse,64,no,,,standard,yes\n'
        header = files['classes.csv'].split('\n')[0] + '\n'
        files['classes.csv'] = files['classes.csv'].replace(moved, '')
        files['extra_classes.csv'] = header + moved.replace('standard', 'success')
        # a further table may give fields to a class of an earlier one
        files['extra_class_fields.csv'] = 'class,field,id,value,accessors,label\nCProbeQryResp,ProbeCount,5100,,,\n'
        self.assertEqual(run(files).returncode, 0)
        files['extra_classes.csv'] += 'CProbeRow,item,,,,,,ProbeRow,,yes\n'
        result = run(files)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('class CProbeRow defined twice', result.stderr)


if __name__ == '__main__':
    unittest.main()
